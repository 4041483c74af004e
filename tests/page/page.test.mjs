// The page in Debian's Chromium, served under the production policy, against a scripted core.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import zlib from 'node:zlib';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startHost, CSP } from './host.mjs';
import { ScriptedCore, openPage, SAMPLE_USER } from './scripted_core.mjs';
import { axUnder, axOf, controlsOf } from './ax.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const uiDir = path.resolve(here, '../../ui');
const shotDir = process.env.PAGE_SHOT_DIR || path.join(os.tmpdir(), 'quorvane-page-shots');
fs.mkdirSync(shotDir, { recursive: true });

let browser;
let host;
const pages = [];

before(async () => {
  browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium' });
  host = await startHost(uiDir);
});
after(async () => {
  await browser.close();
  await host.close();
});

async function open(core, options) {
  const page = await openPage(browser, host.url, core, options);
  pages.push(page);
  return page;
}

async function bootSignedIn(core = new ScriptedCore(), options) {
  core.user = core.user || { ...SAMPLE_USER };
  const page = await open(core, options);
  await page.waitForSelector('#screen-main.active');
  await page.waitForSelector('#server-list .srv.sel');
  return { core, page };
}

async function bootSignedOut(core = new ScriptedCore(), options) {
  const page = await open(core, options);
  await page.waitForSelector('#screen-login.active');
  return { core, page };
}

const text = (page, sel) => page.locator(sel).textContent();
const visible = (page, sel) => page.locator(sel).isVisible();
async function settle(page) { await page.evaluate(() => new Promise((r) => setTimeout(r, 30))); }
async function shot(page, name) { await page.screenshot({ path: path.join(shotDir, name + '.png') }); }
// The colour of one pixel of the page as drawn, as [r, g, b]: a 1 x 1 screenshot, whose one
// filtered scanline is the pixel itself whatever filter the encoder chose.
async function pixelAt(page, x, y) {
  const png = await page.screenshot({ clip: { x: Math.round(x), y: Math.round(y), width: 1, height: 1 } });
  const data = [];
  for (let at = 8; at < png.length; at += 12 + png.readUInt32BE(at)) {
    if (png.toString('latin1', at + 4, at + 8) === 'IDAT') data.push(png.subarray(at + 8, at + 8 + png.readUInt32BE(at)));
  }
  return [...zlib.inflateSync(Buffer.concat(data)).subarray(1, 4)];
}
const MUTED = 'rgb(163, 194, 186)';
const ACCENT = 'rgb(113, 246, 201)';

// Where an alert stands in its dialog: inside the scrolling body, above the footer, and its lines (13px at 1.5).
const alertPlace = (page, sel) => page.evaluate((s) => {
  const alert = document.querySelector(s);
  const box = alert.getBoundingClientRect();
  const body = alert.closest('.dialog-body').getBoundingClientRect();
  const foot = alert.closest('.dialog').querySelector('.dialog-foot').getBoundingClientRect();
  return { inBody: box.top >= body.top && box.bottom <= body.bottom, aboveFoot: box.bottom <= foot.top,
    lines: Math.round((box.height - 26) / 19.5) };
}, sel);

// What the one live region of a dialog says, from now on: its shown text each time that changes,
// its lines joined by " | ". A dialog with no live region, or more than one, records just that.
const listenLive = (page, dialog) => page.evaluate((id) => {
  const regions = document.querySelectorAll(['[aria-live]', '[role=status]', '[role=alert]'].map((r) => '#' + id + ' ' + r).join());
  window.__qvHeard = regions.length === 1 ? [] : ['live regions: ' + regions.length];
  if (regions.length !== 1) return;
  const region = regions[0];
  const said = () => region.innerText.trim().split(/\s*\n\s*/).join(' | ');
  let last = said();
  new MutationObserver(() => {
    const now = said();
    if (now !== last && now !== '') window.__qvHeard.push(now);
    last = now;
  }).observe(region, { subtree: true, childList: true, characterData: true, attributes: true });
}, dialog);
const heard = (page) => page.evaluate(() => window.__qvHeard);
const focusedIn = (page) => page.evaluate(() => {
  const overlay = document.activeElement.closest('.overlay');
  return overlay ? overlay.id : document.activeElement.tagName.toLowerCase();
});

// Where the keyboard focus is once the page has drawn (the engine hands the focus of an element that
// was hidden to the body then): a rail entry by its server's name, marked "(current)" when it is the
// selected one; a dialog's own box as "dialog" and its id; else "#" and the id, "body", or the tag
// and name.
const focusAt = (page) => page.evaluate(async () => {
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const node = document.activeElement;
  if (node.closest('#server-list .srv')) {
    return 'entry ' + node.querySelector('.nm').textContent + (node.getAttribute('aria-current') === 'true' ? ' (current)' : '');
  }
  if (node.getAttribute('role') === 'dialog') return 'dialog ' + node.closest('.overlay').id;
  if (node.id) return '#' + node.id;
  if (node === document.body) return 'body';
  return node.tagName.toLowerCase() + ' "' + (node.getAttribute('aria-label') || node.textContent.trim()) + '"';
});

describe('helpers on the loaded page', () => {
  test('tables of cases', async () => {
    const { page } = await bootSignedOut();
    const results = await page.evaluate(() => {
      const run = (fn, cases) => cases.map(([args]) => fn(...args));
      return {
        fmtBytes: run(fmtBytes, [[[0]], [[undefined]], [[null]], [[1048576]], [[1572864]], [[1073741824]], [[1073741825]], [[5368709120]]]),
        artUrl: run(artUrl, [[['icon', 'survival']], [['cover', 'techno']], [['icon', 'arcade']], [['cover', '']], [['cover', 'arcade']]]),
        errText: run(errText, [[['Error: мережа впала']], [[new Error('Помилка диска')]], [['SESSION_EXPIRED']], [[{ code: 5 }]], [[new Error('')]], [['Error:   x']]]),
        modTitle: run(modTitle, [
          [['mods/optional/JourneyMap-1.21.1-neoforge-6.0.jar']], [['sodium_extra_mc1.21.jar']], [['mods/jei-forge-15.2.JAR']],
          [['fancy--menu__mod v2.jar']], [['mods/a/b/appleskin-fabric.jar']], [['-1.0.jar']], [['zoomify']], [['my mod 2.jar']],
        ]),
        loaderName: run(loaderName, [[['NEOFORGE']], [['forge']], [['Fabric']], [['vanilla']], [['quilt']], [[undefined]], [['']]]),
        roleName: run(roleName, [[['admin']], [['owner']], [['moderator']], [['player']], [[undefined]], [['Admin']]]),
      };
    });
    assert.deepEqual(results.fmtBytes, ['0 МБ', '0 МБ', '0 МБ', '1.0 МБ', '1.5 МБ', '1024.0 МБ', '1.00 ГБ', '5.00 ГБ']);
    assert.deepEqual(results.artUrl, ['art/icon-survival.webp', 'art/cover-techno.webp', 'art/logo.webp',
      'art/cover-survival.webp', 'art/cover-survival.webp']);
    assert.deepEqual(results.errText, ['мережа впала', 'Помилка диска', 'SESSION_EXPIRED', '[object Object]', 'Error', 'x']);
    assert.deepEqual(results.modTitle, ['JourneyMap', 'Sodium extra', 'Jei', 'Fancy menu mod', 'Appleskin', '-1.0', 'Zoomify', 'My mod']);
    assert.deepEqual(results.loaderName, ['NeoForge', 'Forge', 'Fabric', 'Vanilla', 'quilt', '', '']);
    assert.deepEqual(results.roleName, ['Адміністратор', 'Власник', 'Модератор', 'Гравець', 'Гравець', 'Гравець']);
  });

  test('optional mods of a manifest and the mods that are on', async () => {
    const { page } = await bootSignedOut();
    const r = await page.evaluate(() => {
      const listed = { optionalMods: [{ id: 'a', enabledByDefault: true }, { id: 'b', slug: 'bee' }, { id: 'c', enabledByDefault: 'yes' }] };
      const fromFiles = { optionalMods: [], files: [
        { path: 'mods/opt/Xaeros_Minimap_24.0_NeoForge.jar', optional: true, enabledByDefault: true },
        { path: 'mods/opt/chat.jar', optional: 'true' },
        { path: '', optional: true },
        { path: 'mods/opt/x.jar', optional: true, name: 'Ікс', description: 'Опис' },
      ] };
      const out = {
        files: optionalModsOf(fromFiles),
        none: [optionalModsOf({}), optionalModsOf({ optionalMods: [] })],
        defaults: enabledMods('srv', listed),
        fileDefaults: enabledMods('srv', fromFiles),
      };
      S.settings = { optional_mods: { srv: [], other: ['gone'] } };
      out.storedEmpty = enabledMods('srv', listed);
      out.storedStale = enabledMods('other', listed);
      S.settings = {};
      return out;
    });
    assert.deepEqual(r.files, [
      { id: 'mods/opt/Xaeros_Minimap_24.0_NeoForge.jar', slug: 'mods/opt/Xaeros_Minimap_24.0_NeoForge.jar',
        name: 'Xaeros Minimap', description: 'Xaeros_Minimap_24.0_NeoForge.jar', enabledByDefault: true },
      { id: 'mods/opt/x.jar', slug: 'mods/opt/x.jar', name: 'Ікс', description: 'Опис', enabledByDefault: false },
    ]);
    assert.deepEqual(r.none, [[], []]);
    assert.deepEqual(r.defaults, ['a']);
    assert.deepEqual(r.fileDefaults, ['mods/opt/Xaeros_Minimap_24.0_NeoForge.jar']);
    assert.deepEqual(r.storedEmpty, []);
    assert.deepEqual(r.storedStale, ['gone']);
  });
});

describe('frame and policy', () => {
  test('served under the exact policy; the page runs without violations or script errors', async () => {
    const { page } = await bootSignedIn();
    assert.equal(page.cspHeader, CSP);
    assert.match(CSP, /^default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-inline'; connect-src /);
    assert.equal(await page.title(), 'Quorvane Launcher');
    assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--accentInk').trim()), '#01110f');
    assert.deepEqual(await page.evaluate(() => window.__qvCsp), []);
    assert.deepEqual(page.errors, []);
    await shot(page, 'main');
  });

  test('pictures and scripts from other origins are refused by the policy', async () => {
    const { page } = await bootSignedOut();
    const outcome = await page.evaluate(() => new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve('loaded');
      img.onerror = () => resolve('refused');
      img.src = 'http://127.0.0.2:9/x.png';
    }));
    assert.equal(outcome, 'refused');
    await settle(page);
    assert.ok((await page.evaluate(() => window.__qvCsp)).some((v) => v.startsWith('img-src')));
  });

  test('window buttons call the application commands', async () => {
    const { core, page } = await bootSignedOut();
    await page.getByRole('button', { name: 'Згорнути' }).click();
    await page.getByRole('button', { name: 'Закрити' }).first().click();
    await settle(page);
    assert.equal(core.callsOf('app_minimize').length, 1);
    assert.equal(core.callsOf('app_close').length, 1);
  });

  test('reduced motion stops the spinner and the bars', async () => {
    const core = new ScriptedCore();
    const restore = core.hold('auth_restore');
    const page = await open(core, { reducedMotion: 'reduce' });
    await page.waitForFunction(() => document.getElementById('login-api').textContent !== '');
    const names = await page.evaluate(() => {
      setBar('bar', null);
      return [getComputedStyle(document.querySelector('.spinner')).animationName,
        getComputedStyle(document.querySelector('#bar .fill')).animationName];
    });
    assert.deepEqual(names, ['none', 'none']);
    restore.resolve(null);
  });

  test('outside the application every command fails with one text', async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(host.url);
    await page.waitForFunction(() => document.getElementById('boot-text').textContent !== 'Перевіряємо сесію…');
    assert.equal(await text(page, '#boot-text'), 'Лаунчер відкрито не в застосунку');
    assert.ok(await visible(page, '#screen-boot .spinner'));
    await context.close();
  });

  test('Escape closes one dialog per press, settings first, never the launch dialog', async () => {
    const { page } = await bootSignedIn();
    await page.evaluate(() => { openSettings(); openOverlay('crash'); openOverlay('launch'); });
    await page.keyboard.press('Escape');
    assert.deepEqual(await page.evaluate(() => ['settings', 'crash', 'launch'].map(isOpen)), [false, true, true]);
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    assert.deepEqual(await page.evaluate(() => ['settings', 'crash', 'launch'].map(isOpen)), [false, false, true]);
  });

  test('a field reached with Tab shows the accent ring with its offset, as a button does', async () => {
    const focused = (page) => page.evaluate(() => {
      const node = document.activeElement;
      const s = getComputedStyle(node);
      return [node.id || node.textContent, [s.outlineStyle, s.outlineWidth, s.outlineColor, s.outlineOffset].join(' ')];
    });
    const ring = 'solid 2px ' + ACCENT + ' 2px';
    const { core, page } = await bootSignedOut();
    const reached = [];
    const tab = async (keys) => {
      for (const key of keys) await page.keyboard.press(key);
      reached.push(await focused(page));
    };
    await tab(['Tab']);
    await tab(['Tab']);
    await page.evaluate(() => openSettings());
    await tab(['Tab']);
    await tab(['Tab', 'Tab']);
    await shot(page, 'focused-field');
    await tab(['Tab']);
    await page.evaluate(() => closeOverlay('settings'));
    await core.emit('game-exit', { slug: 'survival', code: 1, crashed: true, logTail: 'x' });
    await tab(['Shift+Tab', 'Tab']);
    assert.deepEqual(reached, [
      ['login-pass', ring], ['btn-login', ring], ['set-java', ring], ['set-api', ring], ['Основний', ring], ['crash-note', ring],
    ]);
  });

  test('a toast disappears 4.5 s after it appeared', async () => {
    const { page } = await bootSignedOut(new ScriptedCore(), { clock: true });
    await page.evaluate(() => toast('перший', true));
    await page.clock.runFor(4000);
    await page.evaluate(() => toast('другий'));
    assert.deepEqual(await page.locator('#toasts .toast').allTextContents(), ['перший', 'другий']);
    assert.equal(await page.locator('#toasts .toast.bad').count(), 1);
    await page.clock.runFor(600);
    assert.deepEqual(await page.locator('#toasts .toast').allTextContents(), ['другий']);
    await page.clock.runFor(4000);
    assert.equal(await page.locator('#toasts .toast').count(), 0);
  });
});

describe('what a screen reader reaches', () => {
  test('the title bar\'s brand, the banner\'s status and version and the sign-in address each stand in an object of their own', async () => {
    // The window's engine drops text in spans laid out as flex items of a plain box; each of these
    // texts is held by an object with a role of its own, which every engine keeps.
    const { page } = await bootSignedOut();
    assert.equal(await page.locator('#titlebar').ariaSnapshot(),
      '- banner:\n  - img "Quorvane"\n  - text: api.quorvane.net\n  - button "Згорнути": –\n  - button "Закрити": ✕');
    assert.equal(await page.locator('.login-foot').ariaSnapshot(), '- paragraph: api.quorvane.net\n- button "Налаштування"');
    await page.fill('#login-name', 'steve');
    await page.fill('#login-pass', 'secret');
    await page.click('#btn-login');
    await page.waitForSelector('#server-list .srv.sel');
    const facts = () => page.locator('#banner .facts').ariaSnapshot();
    assert.equal(await facts(), '- status: "Онлайн: 12"\n- paragraph: Minecraft 1.21.1, NeoForge');
    await page.locator('#server-list .srv', { hasText: 'Скайблок' }).click();
    assert.equal(await facts(), '- status: Технічні роботи\n- paragraph: Minecraft 1.21.1, Vanilla');
  });

  test('every dialog is modal: Tab and Shift+Tab go round its own controls, and nothing under it is in the tree', async () => {
    const logTail = Array.from({ length: 40 }, (_, i) => `[${i}] Exception in render loop`).join('\n');
    const crash = { slug: 'survival', code: 1, crashed: true, crashReport: null, logTail };
    // dialog, title, how it opens, and its stops beside its controls: Chromium lets the keyboard
    // scroll a scrolling box with no control inside, such as the crash log.
    const cases = [
      ['settings', 'Налаштування', (page) => page.click('button[title="Налаштування"]'), 0],
      ['mods', 'Клієнтські моди', async (page) => { await page.click('#btn-mods'); await page.waitForSelector('#mods-list .mod-row'); }, 0],
      ['crash', 'Гра завершилась з помилкою', (page, core) => core.emit('game-exit', crash), 1],
      ['update', 'Оновлення лаунчера', (page) => page.click('#update-pill'), 0],
      ['launch', 'Підготовка: Виживання', async (page, core) => { core.hold('launch_game'); await page.click('#btn-play'); }, 0],
    ];
    for (const [id, title, openIt, boxes] of cases) {
      const core = new ScriptedCore();
      core.handlers.check_update = () => ({ current: '0.6.2', latest: '0.7.0', available: true });
      const { page } = await bootSignedIn(core);
      await page.waitForSelector('#update-pill:not(.hidden)');
      await page.waitForFunction(() => Object.keys(S.manifests).length > 0);
      await openIt(page, core);
      await page.waitForFunction((d) => isOpen(d), id);
      const dialog = await axUnder(page, 'dialog', title);
      assert.equal(dialog[0].modal, true, id);
      const own = controlsOf(dialog).map((n) => n.name);
      // The title bar stands above the backdrop for the pointer (window buttons, dragging); what lies
      // outside a modal dialog is left to the screen reader, so only what is under it is taken out.
      const bar = controlsOf(await axUnder(page, 'banner', '')).map((n) => n.name);
      assert.deepEqual(bar, ['Оновлення 0.7.0', 'Згорнути', 'Закрити']);
      assert.deepEqual(controlsOf(await axUnder(page, 'RootWebArea', 'Quorvane Launcher')).map((n) => n.name), [...bar, ...own], id);
      for (const key of ['Tab', 'Shift+Tab']) {
        const reached = new Set();
        for (let i = 0; i < own.length + boxes + 2; i++) {
          await page.keyboard.press(key);
          assert.equal(await focusedIn(page), id, id + ' ' + key + ' ' + i);
          reached.add(await page.evaluate(() => [...document.querySelectorAll('*')].indexOf(document.activeElement)));
        }
        assert.equal(reached.size, own.length + boxes, id + ' ' + key);
      }
      await page.context().close();
    }
  });

  test('closing the last dialog gives the focus back to what opened it, else to the screen\'s own control', async () => {
    const crash = { slug: 'survival', code: 1, crashed: true, logTail: 'x' };
    const press = (key) => (page) => page.keyboard.press(key);
    const click = (sel) => (page) => page.click(sel);
    const button = (dialog, name) => (page) => page.locator('#' + dialog).getByRole('button', { name, exact: true }).click();
    const byItself = () => {};
    const launchEnds = (answer) => async (page, core) => {
      const launch = core.hold('launch_game');
      await page.focus('#btn-play');
      await page.keyboard.press('Enter');
      answer(launch);
      await page.waitForFunction(() => document.getElementById('btn-launch-cancel').textContent !== 'Скасувати');
    };
    // the case, signed in, how the dialog opens, then each close with where the focus is after it
    const cases = [
      ['settings from the gear, Escape', true,
        async (page) => { await page.focus('button[title="Налаштування"]'); await page.keyboard.press('Enter'); },
        [[press('Escape'), 'button "Налаштування"']]],
      ['settings from the sign-in screen, its close icon', false, click('.login-foot .linkish'),
        [[click('#settings .icon-btn'), 'button "Налаштування"']]],
      ['mods, saved', true, async (page) => { await page.click('#btn-mods'); await page.waitForSelector('#mods-list .mod-row'); },
        [[button('mods', 'Зберегти'), '#btn-mods']]],
      ['update from the pill, later', true, click('#update-pill'), [[button('update', 'Пізніше'), '#update-pill']]],
      ['a failed launch, closed', true, launchEnds((launch) => launch.reject('Java не знайдено')),
        [[button('launch', 'Закрити'), '#btn-play']]],
      ['a started game, the dialog closing by itself', true, launchEnds((launch) => launch.resolve({})), [[byItself, '#btn-play']]],
      ['a crash over the focused rail entry', true,
        async (page, core) => { await page.focus('#server-list .srv.sel'); await core.emit('game-exit', crash); },
        [[button('crash', 'Закрити'), 'entry Виживання (current)']]],
      // Nothing to go back to: the focus was nowhere, or on a control of a dialog closed since.
      ['a crash with the focus nowhere', true,
        async (page, core) => { await page.evaluate(() => document.activeElement.blur()); await core.emit('game-exit', crash); },
        [[press('Escape'), '#btn-play']]],
      ['a crash on the sign-in screen with the focus nowhere', false,
        async (page, core) => { await page.evaluate(() => document.activeElement.blur()); await core.emit('game-exit', crash); },
        [[press('Escape'), '#login-name']]],
      ['a crash over a started game\'s dialog, which closes beneath it', true, async (page, core) => {
        await launchEnds((launch) => launch.resolve({}))(page, core);
        await page.focus('#btn-launch-cancel');
        await core.emit('game-exit', crash);
        await page.waitForFunction(() => !isOpen('launch'));
      }, [[press('Escape'), '#btn-play']]],
      // One over another: the one below takes the focus, then what opened it.
      ['update over settings', true, async (page) => { await page.click('button[title="Налаштування"]'); await page.click('#update-pill'); },
        [[button('update', 'Пізніше'), '#set-ram'], [press('Escape'), 'button "Налаштування"']]],
    ];
    const outcomes = [];
    for (const [name, signedIn, openIt, closes] of cases) {
      const core = new ScriptedCore();
      core.handlers.check_update = () => ({ current: '0.6.2', latest: '0.7.0', available: true });
      const { page } = signedIn ? await bootSignedIn(core) : await bootSignedOut(core);
      await page.waitForSelector('#update-pill:not(.hidden)');
      await openIt(page, core);
      const reached = [];
      for (const [closeIt] of closes) {
        const open = await page.locator('.overlay.open').count();
        await closeIt(page, core);
        await page.waitForFunction((n) => document.querySelectorAll('.overlay.open').length < n, open);
        reached.push(await focusAt(page));
      }
      outcomes.push([name, reached]);
      await page.context().close();
    }
    assert.deepEqual(outcomes, cases.map(([name, , , closes]) => [name, closes.map(([, then]) => then)]));
  });

  test('the sign-in fields and the crash note are named by a label for them, so typed text never joins the name', async () => {
    // A label around its field makes the window's engine read what was typed as part of the name.
    const named = async (page, role, title) => controlsOf(await axUnder(page, role, title))
      .filter((n) => n.role === 'textbox').map((n) => [n.name, n.nameFrom]);
    const { core, page } = await bootSignedOut();
    await page.fill('#login-name', 'auditor');
    assert.deepEqual(await named(page, 'RootWebArea', 'Quorvane Launcher'), [['Нікнейм або пошта', 'labelfor'], ['Пароль', 'labelfor']]);
    await core.emit('game-exit', { slug: 'survival', code: 1, crashed: true, logTail: 'x' });
    await page.fill('#crash-note', 'копав');
    assert.deepEqual(await named(page, 'dialog', 'Гра завершилась з помилкою'),
      [["Що ви робили перед вильотом (необов'язково)", 'labelfor']]);
  });
});

describe('start-up and sign-in', () => {
  test('a restored session goes straight to the main screen with the profile', async () => {
    const cases = [
      [{ username: 'alex', role: 'admin', badge: 'player' }, 'alex', 'Адміністратор'],
      [{ username: 'alex', badge: 'vip', role: 'player' }, 'alex', 'Ранг: vip'],
      [{ username: 'alex', badge: 'vip', rankName: 'Легенда' }, 'alex', 'Ранг: Легенда'],
      [{}, 'Гравець', 'Гравець'],
    ];
    for (const [user, name, rank] of cases) {
      const core = new ScriptedCore();
      core.user = user;
      const { page } = await bootSignedIn(core);
      assert.equal(await text(page, '#p-name'), name);
      assert.equal(await text(page, '#p-rank'), rank);
      await page.context().close();
    }
  });

  test('no stored session shows the sign-in screen with the focus in the name field', async () => {
    const { page } = await bootSignedOut();
    assert.equal(await page.evaluate(() => document.activeElement.id), 'login-name');
    assert.equal(await text(page, '#login-api'), 'api.quorvane.net');
    assert.equal(await text(page, '#conn-text'), 'api.quorvane.net');
    assert.equal(await page.locator('#login-worlds img').count(), 5);
    await shot(page, 'sign-in');
  });

  test('a failed restore marks the connection lost until a server list loads', async () => {
    const core = new ScriptedCore();
    core.handlers.auth_restore = () => { throw "Немає з'єднання з сервером"; };
    const { page } = await bootSignedOut(core);
    assert.equal(await text(page, '#login-error'), "Немає з'єднання з сервером");
    assert.equal(await text(page, '#conn-text'), "Немає з'єднання");
    assert.ok(await page.locator('#conn-dot.bad').count());
    await page.fill('#login-name', 'steve');
    await page.fill('#login-pass', 'secret');
    await page.click('#btn-login');
    await page.waitForSelector('#screen-main.active');
    await page.waitForSelector('#conn-dot.ok');
    assert.equal(await text(page, '#conn-text'), "На зв'язку");
  });

  test('a failed configuration read stops start-up on the boot screen', async () => {
    const core = new ScriptedCore();
    core.handlers.read_settings = () => { throw 'Не вдалося прочитати settings.json: Permission denied (os error 13)'; };
    const page = await open(core);
    await page.waitForFunction(() => document.getElementById('boot-text').textContent.startsWith('Не вдалося'));
    await settle(page);
    assert.ok(await page.locator('#screen-boot.active').count());
    assert.equal(core.callsOf('auth_restore').length, 0);
  });

  test('sign-in form cases', async () => {
    const cases = [
      // name, password, answer, error shown, connection lost
      ['   ', 'secret', null, 'Введіть нікнейм або пошту і пароль.', false],
      ['steve', '', null, 'Введіть нікнейм або пошту і пароль.', false],
      ['steve', 'wrong', 'Невірний логін або пароль.', 'Невірний логін або пароль.', false],
      ['steve', 'x', "Немає з'єднання з сервером", "Немає з'єднання з сервером", true],
      ['steve', 'x', 'Сервер не відповів: ТАЙМ-АУТ', 'Сервер не відповів: ТАЙМ-АУТ', true],
    ];
    for (const [name, password, answer, shown, lost] of cases) {
      const core = new ScriptedCore();
      if (answer) core.handlers.auth_login = () => { throw answer; };
      const { page } = await bootSignedOut(core);
      await page.fill('#login-name', name);
      await page.fill('#login-pass', password);
      await page.click('#btn-login');
      await page.waitForFunction(() => document.getElementById('login-error').textContent !== '');
      await settle(page);
      assert.equal(await text(page, '#login-error'), shown, name + '/' + password);
      assert.equal(core.callsOf('auth_login').length, answer ? 1 : 0);
      assert.equal(await text(page, '#conn-text') === "Немає з'єднання", lost, shown);
      if (answer) {
        assert.equal(await page.inputValue('#login-pass'), '');
        assert.equal(await page.inputValue('#login-name'), name);
        assert.equal(await page.evaluate(() => document.activeElement.id), 'login-pass');
      }
      assert.equal(await text(page, '#btn-login'), 'Увійти');
      assert.equal(await page.isDisabled('#btn-login'), false);
      await page.context().close();
    }
  });

  test('the name is trimmed, the password sent as typed, the button held until the list loads', async () => {
    const core = new ScriptedCore();
    const { page } = await bootSignedOut(core);
    const servers = core.hold('api_servers');
    await page.fill('#login-name', '  steve ');
    await page.fill('#login-pass', ' secret ');
    core.handlers.auth_login = ({ login }) => ({ username: login });
    await page.click('#btn-login');
    await page.waitForSelector('#screen-main.active');
    assert.deepEqual(core.callsOf('auth_login'), [{ login: 'steve', password: ' secret ' }]);
    assert.equal(await text(page, '#btn-login'), 'Вхід…');
    assert.ok(await page.isDisabled('#btn-login'));
    servers.resolve([]);
    await page.waitForFunction(() => !document.getElementById('btn-login').disabled);
    assert.equal(await text(page, '#btn-login'), 'Увійти');
    assert.equal(await page.inputValue('#login-pass'), '');
  });

  test('signing out from the settings dialog', async () => {
    const { core, page } = await bootSignedIn();
    core.handlers.auth_logout = () => { throw 'мережа'; };
    await page.click('button[title="Налаштування"]');
    await page.click('#btn-logout');
    await page.waitForSelector('#screen-login.active');
    assert.equal(await page.evaluate(() => isOpen('settings')), false);
    assert.equal(await text(page, '#login-error'), '');
    assert.notEqual(await page.evaluate(() => document.activeElement.id), 'login-name');
    assert.equal(await page.evaluate(() => S.user), null);
  });
});

describe('server list, server view and news', () => {
  async function selectByName(page, name) {
    await page.locator('#server-list .srv', { hasText: name }).click();
  }

  test('each status in the rail and the server view', async () => {
    const core = new ScriptedCore();
    core.servers = [
      { slug: 'survival', name: 'Онлайн без лічильника', status: 'online', version: '1.21.1', loader: 'NEOFORGE', host: 'a.net', port: 25565 },
      { slug: 'skyblock', name: 'Роботи', status: 'maintenance', version: '1.21.1', host: 'b.net', port: 1 },
      { slug: 'techno', name: 'Спить', status: 'sleeping', host: 'c.net', port: 2 },
      { slug: 'creative', name: 'Без статусу', host: 'd.net', port: 3, description: 'Будуйте.' },
    ];
    core.news = [];
    const { page } = await bootSignedIn(core);
    assert.deepEqual(await page.locator('#server-list .srv .meta').allTextContents(), ['1.21.1 NeoForge', '1.21.1', '', '']);
    assert.deepEqual(await page.locator('#server-list .srv .cnt').allTextContents(), ['0', '—', '—', '—']);
    assert.deepEqual(await page.locator('#server-list .srv .cnt .dot').evaluateAll((d) => d.map((x) => x.className)),
      ['dot ok', 'dot warn', 'dot', 'dot']);
    const views = [];
    for (const name of ['Онлайн без лічильника', 'Роботи', 'Спить', 'Без статусу']) {
      await selectByName(page, name);
      views.push([await text(page, '#s-status'), await page.locator('#s-status .dot').getAttribute('class'),
        await text(page, '#s-version'), await text(page, '#play-note'), await text(page, '#s-desc')]);
    }
    assert.deepEqual(views, [
      ['Онлайн: 0', 'dot ok', 'Minecraft 1.21.1, NeoForge', 'Адреса: a.net:25565', 'Опис сервера ще не додано.'],
      ['Технічні роботи', 'dot warn', 'Minecraft 1.21.1', 'На сервері технічні роботи — вхід може бути закритий.', 'Опис сервера ще не додано.'],
      ['sleeping', 'dot bad', 'Minecraft ?', 'Сервер вимкнений. Він може прокинутися, коли ви підключитесь.', 'Опис сервера ще не додано.'],
      ['Вимкнений', 'dot bad', 'Minecraft ?', 'Сервер вимкнений. Він може прокинутися, коли ви підключитесь.', 'Будуйте.'],
    ]);
  });

  test('each rail entry says its server\'s state in words, and the selected one is marked current', async () => {
    const core = new ScriptedCore();
    core.servers = [
      { slug: 'survival', name: 'Виживання', status: 'online', online: 12, version: '1.21.1', loader: 'neoforge', host: 'a', port: 1 },
      { slug: 'skyblock', name: 'Порожній', status: 'online', host: 'b', port: 2 },
      { slug: 'techno', name: 'Роботи', status: 'maintenance', version: '1.21.1', host: 'c', port: 3 },
      { slug: 'creative', name: 'Вимкнений', status: 'offline', host: 'd', port: 4 },
      { slug: 'minigames', name: 'Без статусу', host: 'e', port: 5 },
      { slug: 'arcade', name: 'Спить', status: 'sleeping', version: '1.20.4', host: 'f', port: 6 },
    ];
    const { page } = await bootSignedIn(core);
    const entries = async () => {
      const names = (await axOf(page, '#server-list .srv')).map((n) => n.name);
      const current = await page.locator('#server-list .srv').evaluateAll((list) => list.map((b) => b.getAttribute('aria-current')));
      return names.map((name, i) => [name, current[i]]);
    };
    assert.deepEqual(await entries(), [
      ['Виживання, 1.21.1 NeoForge, Онлайн: 12', 'true'],
      ['Порожній, Онлайн: 0', null],
      ['Роботи, 1.21.1, Технічні роботи', null],
      ['Вимкнений, Вимкнений', null],
      ['Без статусу, Вимкнений', null],
      ['Спить, 1.20.4, sleeping', null],
    ]);
    await page.locator('#server-list .srv', { hasText: 'Роботи' }).click();
    assert.deepEqual((await entries()).map(([, current]) => current), [null, null, 'true', null, null, null]);
  });

  test('a choice made in the rail leaves the focus on the chosen entry; a rebuild from elsewhere never takes it', async () => {
    const { page } = await bootSignedIn();
    const entry = (name) => page.locator('#server-list .srv', { hasText: name });
    // The keyboard: Enter or Space on an entry chooses it, and the next Tab goes on from there.
    await entry('Виживання').focus();
    const reached = [];
    for (const key of ['Tab', 'Enter', 'Tab', 'Space']) {
      await page.keyboard.press(key);
      reached.push(await focusAt(page));
    }
    await entry('Скайблок').click();
    reached.push(await focusAt(page));
    assert.deepEqual(reached,
      ['entry Скайблок', 'entry Скайблок (current)', 'entry Аркада', 'entry Аркада (current)', 'entry Скайблок (current)']);
    // Presses that leave the focus where it was (an engine that does not focus a pressed button), and
    // choices and rebuilds the page makes itself: where the focus is first, what happens, where it is then.
    const cases = [
      ['Аркада', 'press', 'Виживання', 'entry Виживання (current)'],
      ['#btn-play', 'press', 'Аркада', '#btn-play'],
      ['Скайблок', 'select', 'survival', 'entry Скайблок'],
      ['#btn-play', 'select', 'arcade', '#btn-play'],
      ['Виживання', 'rebuild', null, 'entry Виживання'],
    ];
    for (const [at, how, what, then] of cases) {
      if (at.startsWith('#')) await page.focus(at);
      else await entry(at).focus();
      await page.evaluate(([how, what]) => {
        if (how === 'press') [...document.querySelectorAll('#server-list .srv')].find((b) => b.textContent.includes(what)).click();
        else if (how === 'select') selectServer(what);
        else renderList();
      }, [how, what]);
      assert.equal(await focusAt(page), then, [at, how, what].join(' '));
    }
  });

  test('the selection is remembered in the settings, once per change', async () => {
    const core = new ScriptedCore();
    core.settings = { last_server: 'skyblock' };
    const { page } = await bootSignedIn(core);
    assert.equal(await text(page, '#s-name'), 'Скайблок');
    assert.equal(core.callsOf('save_settings').length, 0);
    await selectByName(page, 'Скайблок');
    await selectByName(page, 'Аркада');
    await selectByName(page, 'Аркада');
    await settle(page);
    assert.deepEqual(core.callsOf('save_settings'), [{ settings: { last_server: 'arcade' } }]);
    assert.equal(await page.locator('#server-list .srv.sel').textContent().then((t) => t.includes('Аркада')), true);
  });

  test('a stored server that is gone selects the first one', async () => {
    const core = new ScriptedCore();
    core.settings = { last_server: 'gone' };
    const { page } = await bootSignedIn(core);
    assert.equal(await text(page, '#s-name'), 'Виживання');
    await settle(page);
    assert.deepEqual(core.callsOf('save_settings'), [{ settings: { last_server: 'survival' } }]);
  });

  test('an empty list and a failed list leave Play disabled; the retry link loads again', async () => {
    const core = new ScriptedCore();
    core.user = { ...SAMPLE_USER };
    core.servers = {};
    const page = await open(core);
    await page.waitForSelector('#screen-main.active');
    await page.waitForFunction(() => document.getElementById('server-list').textContent.includes('поки немає'));
    assert.equal(await text(page, '#server-list'), 'Опублікованих серверів поки немає.');
    assert.ok(await page.isDisabled('#btn-play'));
    assert.ok(await page.isDisabled('#btn-mods'));
    assert.equal(await text(page, '#s-name'), 'Сервер не вибрано');

    core.handlers.api_servers = () => { throw 'Сервер недоступний (HTTP 503)'; };
    await page.evaluate(() => loadServers());
    assert.equal(await text(page, '#server-list'), 'Сервер недоступний (HTTP 503) Спробувати ще');
    assert.equal(await text(page, '#conn-text'), "Немає з'єднання");
    assert.ok(await page.isDisabled('#btn-play'));
    core.handlers.api_servers = () => core.servers;
    core.servers = [{ slug: 'survival', name: 'Знову тут', status: 'online', host: 'a', port: 1 }];
    await page.click('#server-list .linkish');
    await page.waitForSelector('#server-list .srv.sel');
    assert.equal(await text(page, '#s-name'), 'Знову тут');
    assert.equal(await text(page, '#conn-text'), "На зв'язку");
  });

  test('outside texts are shown as literal text, never as markup', async () => {
    const core = new ScriptedCore();
    const evil = '<img src=x onerror="window.__owned=1">';
    core.servers = [{ slug: evil, name: evil, status: evil, version: evil, loader: evil, host: evil, port: 1,
      description: evil, news: [{ title: evil }] }];
    core.manifests = {};
    const { page } = await bootSignedIn(core);
    await page.waitForFunction(() => document.getElementById('s-news').textContent !== 'Завантаження…');
    for (const sel of ['#s-name', '#s-desc', '#s-news', '#server-list .nm']) assert.equal(await text(page, sel), evil, sel);
    assert.equal(await text(page, '#s-status'), evil);
    assert.equal(await page.locator('main img[src="x"], aside img[src="x"]').count(), 0);
    await page.evaluate(() => openMods());
    await page.waitForFunction(() => document.getElementById('mods-intro').textContent !== '');
    assert.equal(await text(page, '#mods-intro'), 'Збірку не знайдено (HTTP 404)');
    assert.equal(await page.evaluate(() => window.__owned), undefined);
  });

  test('news: the server\'s own items, else all, at most three; a dated entry in Ukrainian', async () => {
    const core = new ScriptedCore();
    core.news = [
      { title: 'n1', category: 'other' }, { title: 'n2', category: 'other' },
      { title: 'n3', category: 'other' }, { title: 'n4', category: 'other' },
      { title: 'Сезон', category: 'survival', publishedAt: '2026-12-20T10:00:00Z' },
      { title: 'Скай', serverSlug: 'skyblock' },
    ];
    const { page } = await bootSignedIn(core);
    await page.waitForSelector('#s-news .news-item');
    assert.deepEqual(await page.locator('#s-news .news-item .t').allTextContents(), ['Сезон']);
    assert.equal(await text(page, '#s-news .news-item .d'), '20 грудня');
    await selectByName(page, 'Аркада');
    await page.waitForFunction(() => document.querySelectorAll('#s-news .news-item').length === 3);
    assert.deepEqual(await page.locator('#s-news .news-item .t').allTextContents(), ['n1', 'n2', 'n3']);
    assert.deepEqual(core.callsOf('api_news').at(-1), { category: null });
    core.handlers.api_news = () => { throw 'ні'; };
    await selectByName(page, 'Скайблок');
    await page.waitForSelector('#s-news .placeholder');
    assert.equal(await text(page, '#s-news'), 'Новин для цього сервера поки немає. Вони з’являться тут, щойно їх опублікують на сайті.');
  });

  test('late news and banner answers for a server no longer selected are dropped', async () => {
    const core = new ScriptedCore();
    core.settings = { last_server: 'skyblock' };
    const { page } = await bootSignedIn(core);
    await page.waitForSelector('#s-news .news-item');
    const news = core.hold('api_news');
    const banner = core.hold('fetch_image');
    await selectByName(page, 'Аркада');
    await settle(page);
    assert.deepEqual(core.callsOf('fetch_image').at(-1), { url: 'https://cdn.quorvane.net/arcade/hero.webp' });
    await selectByName(page, 'Виживання');
    await page.waitForSelector('#s-news .news-item');
    news.resolve([{ title: 'Аркадна новина', category: 'arcade' }]);
    banner.resolve('data:image/png;base64,AAAA');
    await settle(page);
    assert.deepEqual(await page.locator('#s-news .news-item .t').allTextContents(), ['Новий сезон виживання']);
    assert.equal(await page.getAttribute('#banner-img', 'src'), 'art/cover-survival.webp');
  });

  test('a long server name stays inside the banner: at most three lines, then an ellipsis', async () => {
    const core = new ScriptedCore();
    const words = 'Королівство Золотих Драконів, Їжаків і Загублених Островів Далекої Півночі — Сезон Другий, Відкриття';
    core.servers = [
      { slug: 'survival', name: 'Виживання', host: 'a', port: 1 },
      { slug: 'skyblock', name: words, host: 'b', port: 2 },
      { slug: 'arcade', name: 'Й'.repeat(120), host: 'c', port: 3 },
    ];
    const { page } = await bootSignedIn(core);
    const places = [];
    for (const s of core.servers) {
      await page.evaluate((slug) => selectServer(slug), s.slug);
      places.push(await page.evaluate(() => {
        const name = document.getElementById('s-name');
        const box = name.getBoundingClientRect();
        const banner = document.getElementById('banner').getBoundingClientRect();
        const facts = document.querySelector('#banner .facts').getBoundingClientRect();
        const bar = document.getElementById('titlebar').getBoundingClientRect();
        const end = document.createRange();
        end.setStart(name.firstChild, name.firstChild.length - 1);
        end.setEnd(name.firstChild, name.firstChild.length);
        return { inside: box.top >= banner.top && box.top >= bar.bottom && facts.bottom <= banner.bottom,
          lines: Math.round(box.height / (64 * 0.95)), cut: end.getBoundingClientRect().top >= box.bottom };
      }));
      if (s.name === words) await shot(page, 'banner-long-name');
    }
    assert.deepEqual(places, [
      { inside: true, lines: 1, cut: false },
      { inside: true, lines: 3, cut: true },
      { inside: true, lines: 3, cut: true },
    ]);
  });

  test('a server outside the art list gets its own banner, and the fallback cover on failure', async () => {
    const core = new ScriptedCore();
    core.settings = { last_server: 'arcade' };
    core.handlers.fetch_image = ({ url }) => {
      if (url.includes('hero')) return 'data:image/webp;base64,UklGRg==';
      throw 'HTTP 404';
    };
    const { page } = await bootSignedIn(core);
    await page.waitForFunction(() => document.getElementById('banner-img').src.startsWith('data:'));
    assert.equal(await page.getAttribute('#server-list .srv.sel img', 'src'), 'art/logo.webp');
    core.servers[2].heroImageUrl = 'https://cdn.quorvane.net/missing.webp';
    await page.evaluate(() => loadServers());
    await settle(page);
    assert.equal(await page.getAttribute('#banner-img', 'src'), 'art/cover-survival.webp');
  });
});

describe('launch dialog', () => {
  const stageStates = (page) => page.locator('#stages li').evaluateAll((items) => items.map((i) => i.className || 'plain'));
  const stageMarks = (page) => page.locator('#stages .num').allTextContents();

  async function startLaunch(core, options) {
    const booted = await bootSignedIn(core, options);
    await booted.page.waitForFunction(() => Object.keys(S.manifests).length > 0);
    const launch = booted.core.hold('launch_game');
    await booted.page.click('#btn-play');
    await booted.page.waitForFunction(() => isOpen('launch'));
    await settle(booted.page);
    return { ...booted, launch };
  }

  test('the request carries the settings, the chosen mods and only well-formed server entries', async () => {
    const core = new ScriptedCore();
    core.settings = { ram_mb: 'lots', java_path: '/opt/jdk/bin/java', optional_mods: { survival: ['mods/x.jar'] } };
    core.servers.push(
      { slug: 'bad1', name: 'Порт-текст', host: 'x', port: '25565' },
      { slug: 'bad2', name: 'Завеликий', host: 'x', port: 70000 },
      { slug: 'bad3', name: 'Без хоста', port: 1 },
      { slug: 'edge', host: 'edge.net', port: 0 },
    );
    const { page, launch } = await startLaunch(core);
    launch.resolve({});
    await page.waitForFunction(() => document.getElementById('btn-launch-cancel').textContent === 'Готово');
    assert.deepEqual(core.callsOf('launch_game'), [{ req: {
      slug: 'survival', buildId: 'survival-7', serverName: 'Виживання', host: 'play.quorvane.net', port: 25565,
      ramMb: 6144, javaPath: '/opt/jdk/bin/java', optionalMods: ['mods/x.jar'],
      servers: [
        { name: 'Виживання', host: 'play.quorvane.net', port: 25565 },
        { name: 'Скайблок', host: 'sky.quorvane.net', port: 25566 },
        { name: 'Аркада', host: 'arcade.quorvane.net', port: 25567 },
        { name: '', host: 'edge.net', port: 0 },
      ],
    } }]);
  });

  test('a failed manifest sends no optional mods, a server without a build sends buildId null', async () => {
    const core = new ScriptedCore();
    core.settings = { last_server: 'skyblock', ram_mb: 8192, optional_mods: { skyblock: ['minimap'] } };
    core.manifests = {};
    const { page, launch } = await startLaunch(core);
    launch.resolve({});
    await settle(page);
    const req = core.callsOf('launch_game')[0].req;
    assert.deepEqual([req.buildId, req.optionalMods, req.ramMb, req.javaPath], [null, [], 8192, '']);
  });

  test('progress reports drive the stages, the bar and the counter', async () => {
    const { core, page, launch } = await startLaunch();
    assert.equal(await text(page, '#launch-title'), 'Підготовка: Виживання');
    assert.deepEqual(await stageStates(page), ['active', 'plain', 'plain', 'plain', 'plain', 'plain', 'plain', 'plain']);
    assert.ok(await page.locator('#bar.indef').count());
    const fill = () => page.evaluate(() => document.querySelector('#bar .fill').style.width);
    const cases = [
      [{ stage: 'java', message: 'Java 21', done: 0, total: 0, bytes: 0, bytesTotal: 0 }, true, '', ''],
      [{ stage: 'game', message: 'Бібліотеки', done: 3, total: 10, bytes: 0, bytesTotal: 0 }, false, '30%', '3 з 10'],
      [{ stage: 'game', message: 'Ресурси', done: 3, total: 10, bytes: 52428800, bytesTotal: 209715200 }, false, '25%', '50.0 МБ з 200.0 МБ'],
      [{ stage: 'files', message: 'Моди', done: 7, total: 8, bytes: 900, bytesTotal: 100 }, false, '88%', '7 з 8'],
    ];
    for (const [report, indef, width, count] of cases) {
      await core.emit('launch-progress', report);
      assert.equal(await text(page, '#launch-msg'), report.message);
      assert.equal(await page.locator('#bar.indef').count() === 1, indef, report.message);
      if (!indef) assert.equal(await fill(), width, report.message);
      assert.equal(await text(page, '#launch-count'), count, report.message);
    }
    assert.deepEqual(await stageStates(page), ['done', 'done', 'done', 'done', 'done', 'active', 'plain', 'plain']);
    assert.deepEqual(await stageMarks(page), ['✓', '✓', '✓', '✓', '✓', '6', '7', '8']);
    await shot(page, 'launch-progress');
    await core.emit('launch-progress', { stage: 'mystery', message: 'Щось інше', done: 0, total: 0 });
    assert.deepEqual(await stageStates(page), Array(8).fill('plain'));
    assert.equal(await text(page, '#launch-msg'), 'Щось інше');
    launch.resolve({});
  });

  test('Play twice starts one launch; success closes after 2.5 s and minimises when asked', async () => {
    const core = new ScriptedCore();
    core.settings = { close_on_launch: true };
    const { page, launch } = await startLaunch(core, { clock: true });
    await page.evaluate(() => play());
    await page.click('#btn-play', { force: true }).catch(() => {});
    await settle(page);
    assert.equal(core.callsOf('launch_game').length, 1);
    launch.resolve({ pid: 1 });
    await page.waitForFunction(() => document.getElementById('btn-launch-cancel').textContent === 'Готово');
    assert.equal(await text(page, '#launch-msg'), 'Гру запущено. Вікно Minecraft відкриється за кілька секунд.');
    assert.deepEqual(await stageStates(page), Array(8).fill('done'));
    assert.equal(core.callsOf('app_minimize').length, 1);
    await page.clock.runFor(2400);
    assert.ok(await page.evaluate(() => isOpen('launch')));
    await page.clock.runFor(200);
    assert.equal(await page.evaluate(() => isOpen('launch') || S.launching), false);
  });

  test('an earlier launch\'s success timer never closes a later launch\'s dialog', async () => {
    const { core, page, launch } = await startLaunch(new ScriptedCore(), { clock: true });
    launch.resolve({});
    await page.waitForFunction(() => document.getElementById('btn-launch-cancel').textContent === 'Готово');
    assert.equal(core.callsOf('app_minimize').length, 0);
    await page.clock.runFor(1000);
    await page.click('#btn-launch-cancel');
    const second = core.hold('launch_game');
    await page.click('#btn-play');
    await page.clock.runFor(2000);
    assert.ok(await page.evaluate(() => isOpen('launch') && S.launching));
    assert.equal(await text(page, '#btn-launch-cancel'), 'Скасувати');
    second.reject('Скасовано');
  });

  test('cancel: "Скасування…" until the core answers, then the cancelled state', async () => {
    const { core, page, launch } = await startLaunch();
    await core.emit('launch-progress', { stage: 'java', message: 'Java', done: 2, total: 4 });
    await page.click('#btn-launch-cancel');
    await settle(page);
    assert.equal(core.callsOf('cancel_launch').length, 1);
    assert.equal(await text(page, '#launch-msg'), 'Скасування…');
    assert.ok(await page.evaluate(() => isOpen('launch')));
    launch.reject('Скасовано');
    await page.waitForFunction(() => document.getElementById('launch-title').textContent === 'Запуск скасовано');
    assert.equal(await visible(page, '#launch-error'), false);
    assert.ok(await visible(page, '#btn-launch-log'));
    assert.equal(await text(page, '#btn-launch-cancel'), 'Закрити');
    assert.deepEqual((await stageStates(page)).slice(0, 4), ['done', 'done', 'fail', 'plain']);
    assert.equal(await page.evaluate(() => document.querySelector('#bar .fill').style.width), '50%');
    assert.equal(await page.locator('#bar.indef').count(), 0);
    await page.click('#btn-launch-log');
    await page.click('#btn-launch-cancel');
    await settle(page);
    assert.deepEqual(core.callsOf('open_folder'), [{ kind: 'app' }]);
    assert.equal(await page.evaluate(() => isOpen('launch') || S.launching), false);
  });

  test('a refused loader fails the stage it came in; the text stands in the alert', async () => {
    const { core, page, launch } = await startLaunch();
    await core.emit('launch-progress', { stage: 'manifest', message: 'Маніфест', done: 0, total: 0 });
    launch.reject('Завантажувач fabric не підтримується');
    await page.waitForFunction(() => document.getElementById('launch-title').textContent === 'Не вдалося запустити гру');
    assert.equal(await text(page, '#launch-error'), 'Завантажувач fabric не підтримується');
    assert.ok(await visible(page, '#launch-error'));
    assert.deepEqual((await stageStates(page)).slice(0, 3), ['done', 'fail', 'plain']);
    assert.equal(await page.evaluate(() => document.querySelector('#bar .fill').style.width), '0%');
    await core.emit('launch-progress', { stage: 'java', message: 'пізній звіт', done: 0, total: 0 });
    assert.equal(await text(page, '#launch-msg'), 'пізній звіт');
  });

  test('a two- or three-line error opens in view, above the footer', async () => {
    const cases = [
      ['Не вдалося завантажити файл mods/create-1.21.1-6.0.4.jar з cdn.quorvane.net: хеш не збігається (SHA-256), файл видалено', 2],
      ['Java 17 не знайдено: /opt/jdk/bin/java\nФайл не існує або не запускається\nВкажіть інший шлях у налаштуваннях', 3],
    ];
    for (const [error, lines] of cases) {
      const { core, page, launch } = await startLaunch();
      await core.emit('launch-progress', { stage: 'files', message: 'Файли збірки', done: 3, total: 9, bytes: 0, bytesTotal: 0 });
      launch.reject(error);
      await page.waitForFunction(() => document.getElementById('launch-title').textContent === 'Не вдалося запустити гру');
      assert.deepEqual(await alertPlace(page, '#launch-error'), { inBody: true, aboveFoot: true, lines }, error);
      if (lines === 3) await shot(page, 'launch-error-multiline');
      await page.context().close();
    }
  });

  test('a screen reader hears each stage and the result, never the byte counts', async () => {
    const step = (stage, message) => ({ stage, message, done: 0, total: 0, bytes: 0, bytesTotal: 0 });
    const bytes = (stage, message, n) => ({ stage, message, done: n, total: 4, bytes: n * 36000000, bytesTotal: 142815437 });

    const { core, page, launch } = await startLaunch();
    await listenLive(page, 'launch');
    const reports = [
      step('auth', 'Перевірка акаунта'), step('manifest', 'Отримання маніфесту збірки'),
      step('java', 'Перевірка Java 17'), ...[0, 1, 2, 3].map((n) => bytes('java', 'Завантаження Java 17', n)),
      step('java', 'Розпакування Java 17'), step('game', 'Перевірка Minecraft 1.21.1'),
      bytes('game', 'Файли Minecraft і бібліотеки', 1), step('server', 'Перевірка сервера'),
      step('server', 'Сервер прокидається… 5 с (зазвичай до 1,5 хв)'), step('server', 'Сервер прокидається… 10 с (зазвичай до 1,5 хв)'),
    ];
    for (const report of reports.slice(0, 7)) await core.emit('launch-progress', report);
    const dialog = await axUnder(page, 'dialog', 'Підготовка: Виживання');
    const live = dialog.filter((n) => n.live);
    assert.deepEqual(live.map((n) => [n.role, n.live]), [['status', 'polite']]);
    const spoken = dialog.filter((n) => n.role === 'StaticText').map((n) => n.name);
    assert.ok(spoken.includes('Перевірка Java 17'), JSON.stringify(spoken));
    assert.deepEqual(spoken.filter((t) => / з /.test(t) || t === 'Завантаження Java 17'), []);
    assert.equal(await text(page, '#launch-count'), '103.0 МБ з 136.2 МБ');
    for (const report of reports.slice(7)) await core.emit('launch-progress', report);
    await core.emit('launch-progress', step('launch', 'Запуск гри'));
    launch.resolve({});
    await page.waitForFunction(() => document.getElementById('btn-launch-cancel').textContent === 'Готово');
    assert.deepEqual(await heard(page), ['Отримання маніфесту збірки', 'Перевірка Java 17', 'Перевірка Minecraft 1.21.1',
      'Перевірка сервера', 'Запуск гри', 'Гру запущено. Вікно Minecraft відкриється за кілька секунд.']);

    const ends = [
      [false, 'Завантажувач fabric не підтримується', ['Не вдалося запустити гру | Завантажувач fabric не підтримується']],
      [true, 'Скасовано', ['Скасування…', 'Запуск скасовано']],
    ];
    for (const [cancel, answer, said] of ends) {
      const next = await startLaunch();
      await listenLive(next.page, 'launch');
      if (cancel) await next.page.click('#btn-launch-cancel');
      next.launch.reject(answer);
      await next.page.waitForFunction(() => document.getElementById('btn-launch-cancel').textContent === 'Закрити');
      assert.deepEqual(await heard(next.page), said, answer);
    }
  });

  test('Play opens the dialog and moves the focus into it before the first stage is announced', async () => {
    const core = new ScriptedCore();
    const { page } = await bootSignedIn(core);
    await page.waitForFunction(() => Object.keys(S.manifests).length > 0);
    core.hold('launch_game');
    await listenLive(page, 'launch');
    await page.focus('#btn-play');
    // Right after the press: text that a live region gets while its dialog is hidden is never heard.
    const atPress = await page.evaluate(() => {
      play();
      return [isOpen('launch'), document.activeElement.closest('#launch') !== null, $('launch-status').textContent];
    });
    assert.deepEqual(atPress, [true, true, '']);
    await page.waitForFunction(() => window.__qvHeard.length > 0);
    assert.deepEqual(await heard(page), ['Перевірка акаунта']);
    assert.equal(await focusedIn(page), 'launch');
  });

  test('a long error keeps the failed stage and the start of the error in view', async () => {
    const lines = Array.from({ length: 30 }, (_, i) => `Рядок ${i + 1}: процес завершився з кодом 1`).join('\n');
    const cases = [['auth', lines], ['files', lines], ['launch', 'Не вдалося запустити Java з /opt/jdk/bin/java. '.repeat(40)]];
    for (const [stage, error] of cases) {
      const { core, page, launch } = await startLaunch();
      await core.emit('launch-progress', { stage, message: stage, done: 0, total: 0 });
      launch.reject(error);
      await page.waitForFunction(() => document.getElementById('launch-title').textContent === 'Не вдалося запустити гру');
      const place = await page.evaluate(() => {
        const body = document.querySelector('#launch .dialog-body').getBoundingClientRect();
        const foot = document.querySelector('#launch .dialog-foot').getBoundingClientRect();
        const failed = document.querySelector('#stages li.fail').getBoundingClientRect();
        const alert = document.getElementById('launch-error').getBoundingClientRect();
        const firstLine = alert.top + 12 + 19.5; // the padding and one 13px line at 1.5
        return { failedStage: failed.top >= body.top && failed.bottom <= body.bottom,
          errorStart: alert.top >= body.top && firstLine <= Math.min(body.bottom, foot.top) };
      });
      assert.deepEqual(place, { failedStage: true, errorStart: true }, stage);
      if (stage === 'auth') await shot(page, 'launch-error-long');
      await page.context().close();
    }
  });

  test('an expired sign-in leaves the dialog for the sign-in screen; a rejection in the first stage marks it', async () => {
    const { page, launch } = await startLaunch();
    launch.reject('SESSION_EXPIRED');
    await page.waitForSelector('#screen-login.active');
    assert.equal(await text(page, '#login-error'), 'Сесія завершилась. Увійдіть знову.');
    assert.equal(await page.evaluate(() => Boolean(isOpen('launch') || S.launching || S.user)), false);

    const second = await startLaunch();
    second.launch.reject('Запуск уже триває.');
    await second.page.waitForFunction(() => document.getElementById('launch-error').textContent !== '');
    assert.deepEqual((await stageStates(second.page))[0], 'fail');
  });
});

describe('settings dialog', () => {
  test('the slider shows the stored memory in gigabytes and saving stores it times 1024', async () => {
    const cases = [[1024, '2'], [65536, '16'], [5000, '5'], [undefined, '6'], [0, '6'], ['8192', '6'], [12288, '12']];
    const { core, page } = await bootSignedIn();
    for (const [stored, shown] of cases) {
      await page.evaluate((v) => { S.settings.ram_mb = v; openSettings(); }, stored);
      assert.equal(await page.inputValue('#set-ram'), shown, String(stored));
      assert.equal(await text(page, '#set-ram-out'), shown + ' ГБ');
      await page.evaluate(() => closeOverlay('settings'));
    }
    await page.evaluate(() => { S.settings.ram_mb = 5000; openSettings(); });
    assert.equal(await page.evaluate(() => document.activeElement.id), 'set-ram');
    await page.fill('#set-java', '  /opt/jdk/bin/java ');
    await page.check('#set-close');
    await page.click('#settings .btn.primary');
    await page.waitForFunction(() => !isOpen('settings'));
    assert.deepEqual(core.callsOf('save_settings').at(-1),
      { settings: { ram_mb: 5120, java_path: '/opt/jdk/bin/java', close_on_launch: true, api_url: '' } });
    assert.deepEqual(await page.locator('#toasts .toast').allTextContents(), ['Налаштування збережено']);
    assert.ok(await page.locator('#screen-main.active').count());
    assert.equal(await page.evaluate(() => S.settings.close_on_launch), true);
  });

  test('addresses: refused forms, the test address, a change that asks to sign in again', async () => {
    const { core, page } = await bootSignedIn();
    await page.evaluate(() => openSettings());
    assert.equal(await page.getAttribute('#set-api', 'placeholder'), 'https://api.quorvane.net');
    assert.equal(await text(page, '#set-about'), 'Quorvane Launcher 0.6.2. Дані гри: /home/player/.quorvane');
    assert.equal(await text(page, '#set-java-hint'), 'Повний шлях до програми java. Порожньо — лаунчер знайде Java сам.');
    await shot(page, 'settings');
    for (const bad of ['ftp://x.net', 'https://a b.net', 'api.quorvane.net', 'https://']) {
      await page.fill('#set-api', bad);
      await page.click('#settings .btn.primary');
      assert.equal(await text(page, '#toasts .toast.bad >> nth=-1'), 'Адреса має починатися з http:// або https://', bad);
    }
    assert.equal(core.callsOf('save_settings').filter((a) => 'api_url' in a.settings).length, 0);
    assert.ok(await page.evaluate(() => isOpen('settings')));

    await page.click('text=Тестовий');
    assert.equal(await page.inputValue('#set-api'), 'http://127.0.0.1:8080');
    await page.click('#settings .btn.primary');
    await page.waitForSelector('#screen-login.active');
    assert.equal(await text(page, '#login-error'), 'Адресу сервера змінено. Увійдіть знову.');
    assert.equal(await text(page, '#login-api'), '127.0.0.1:8080');
    assert.deepEqual(await page.evaluate(() => S.manifests), {});
    assert.equal(core.callsOf('auth_logout').length, 0);
    assert.equal(await page.evaluate(() => S.user), null);

    await page.click('text=Налаштування');
    assert.equal(await page.isVisible('#btn-logout'), false);
    await page.click('text=Основний');
    assert.equal(await page.inputValue('#set-api'), '');
    await page.fill('#set-api', '   ');
    await page.click('#settings .btn.primary');
    await page.waitForFunction(() => !isOpen('settings'));
    assert.equal(core.callsOf('save_settings').at(-1).settings.api_url, '');
    assert.equal(await text(page, '#login-api'), 'api.quorvane.net');
  });

  test('every field label has the shared label look, 6px above its control', async () => {
    const { core, page } = await bootSignedIn();
    await page.evaluate(() => openSettings());
    const look = (labels) => page.evaluate((all) => all.map((label) => {
      const node = [...document.querySelectorAll('.overlay.open *')]
        .find((n) => n.childElementCount === 0 && n.textContent === label);
      const s = getComputedStyle(node);
      const gap = node.nextElementSibling.getBoundingClientRect().top - node.getBoundingClientRect().bottom;
      return [label, s.fontSize, s.color, s.display, gap];
    }), labels);
    const shared = (label) => [label, '13px', MUTED, 'block', 6];
    const settingsLabels = ["Пам'ять для гри", "Java (необов'язково)", 'Адреса сервера'];
    assert.deepEqual(await look(settingsLabels), settingsLabels.map(shared));
    await shot(page, 'settings-field-labels');
    await page.evaluate(() => closeOverlay('settings'));
    await core.emit('game-exit', { slug: 'survival', code: 1, crashed: true, logTail: 'x' });
    const crashLabel = "Що ви робили перед вильотом (необов'язково)";
    assert.deepEqual(await look([crashLabel]), [shared(crashLabel)]);
  });

  test('a screen reader gets a name for every control and the memory in ГБ', async () => {
    const { page } = await bootSignedIn();
    await page.evaluate(() => { S.settings.ram_mb = 8192; openSettings(); });
    const controls = async () => controlsOf(await axUnder(page, 'dialog', 'Налаштування'));
    assert.deepEqual((await controls()).filter((n) => !n.name), []);
    // Chromium's DevTools tree gives a range its own number as value text; the platform tree that
    // screen readers read (AT-SPI's valuetext) carries aria-valuetext, so that is what is read here.
    const slider = page.getByRole('slider', { name: "Пам'ять для гри" });
    assert.equal(await slider.getAttribute('aria-valuetext'), '8 ГБ');
    await page.keyboard.press('ArrowRight');
    assert.equal(await slider.getAttribute('aria-valuetext'), '9 ГБ');
    assert.equal(await text(page, '#set-ram-out'), '9 ГБ');
    assert.deepEqual((await controls()).filter((n) => n.role === 'textbox' || n.role === 'checkbox').map((n) => [n.role, n.name, n.description]), [
      ['textbox', "Java (необов'язково)", 'Повний шлях до програми java. Порожньо — лаунчер знайде Java сам.'],
      ['checkbox', 'Згортати лаунчер після запуску гри', undefined],
      ['textbox', 'Адреса сервера', undefined],
    ]);
  });

  test('the crash note is named by its label and described by the hint on what the report holds', async () => {
    const { core, page } = await bootSignedIn();
    await core.emit('game-exit', { slug: 'survival', code: 1, crashed: true, logTail: 'x' });
    const hint = await text(page, '#crash-hint');
    assert.ok(hint.length > 0);
    const fields = controlsOf(await axUnder(page, 'dialog', 'Гра завершилась з помилкою')).filter((n) => n.role === 'textbox');
    assert.deepEqual(fields.map((n) => [n.name, n.description]), [["Що ви робили перед вильотом (необов'язково)", hint]]);
  });

  test('the fields\' placeholder and the memory slider take their colours from the brand properties', async () => {
    const { page } = await bootSignedIn();
    // Sentinels in place of the brand's colours: whatever is drawn from a property shows its sentinel.
    await page.evaluate(() => {
      const root = document.documentElement.style;
      root.setProperty('--muted', '#010203');
      root.setProperty('--accent', '#c80a64');
      root.setProperty('--line', '#0a64c8');
      S.settings.ram_mb = 6144;
      openSettings();
    });
    assert.equal(await page.evaluate(() => getComputedStyle($('set-java'), '::placeholder').color), 'rgb(1, 2, 3)');
    const box = await page.locator('#set-ram').boundingBox();
    const along = (frac) => pixelAt(page, box.x + frac * box.width, box.y + box.height / 2);
    // 6 GB of 2..16: the thumb stands 4/14 of the way along, the track filled before it.
    assert.deepEqual([await along(0.1), await along(4 / 14), await along(0.8)], [[200, 10, 100], [200, 10, 100], [10, 100, 200]]);
  });

  test('the same address keeps the player signed in; a failed save keeps the dialog open', async () => {
    const { core, page } = await bootSignedIn();
    await page.evaluate(() => openSettings());
    await page.click('#settings .btn.primary');
    await page.waitForFunction(() => !isOpen('settings'));
    assert.ok(await page.locator('#screen-main.active').count());
    assert.ok(Object.keys(await page.evaluate(() => S.manifests)).length > 0);
    core.handlers.save_settings = () => { throw 'Не вдалося записати settings.json: No space left on device (os error 28)'; };
    await page.evaluate(() => openSettings());
    await page.fill('#set-java', '/x');
    await page.click('#settings .btn.primary');
    await page.waitForSelector('#toasts .toast.bad');
    assert.equal(await text(page, '#toasts .toast.bad'), 'Не вдалося записати settings.json: No space left on device (os error 28)');
    assert.ok(await page.evaluate(() => isOpen('settings')));
    assert.equal(await page.inputValue('#set-java'), '/x');
  });
});

describe('optional mods dialog', () => {
  const rows = (page) => page.locator('#mods-list .mod-row').evaluateAll((list) => list.map((r) => [
    r.querySelector('.n').textContent, r.querySelector('.ds').textContent,
    r.querySelector('input').dataset.id, r.querySelector('input').checked, r.querySelector('input').disabled]));

  test('optional files named from their file names, defaults on, saved per server', async () => {
    const core = new ScriptedCore();
    core.settings = { optional_mods: { skyblock: ['minimap'] } };
    const { page } = await bootSignedIn(core);
    await page.click('#btn-mods');
    await page.waitForSelector('#mods-list .mod-row');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Зберегти');
    assert.equal(await text(page, '#mods-intro'), 'Ці моди працюють лише у вас і не потрібні серверу. Зміни застосуються під час наступного запуску.');
    assert.deepEqual(await rows(page), [
      ['JourneyMap', 'JourneyMap-1.21.1-neoforge-6.0.jar', 'mods/optional/JourneyMap-1.21.1-neoforge-6.0.jar', true, false],
      ['Sodium Extra', 'Більше налаштувань графіки', 'mods/optional/sodium_extra_mc1.21.jar', false, false],
    ]);
    await shot(page, 'mods');
    await page.locator('#mods-list input').nth(0).click();
    await page.locator('#mods-list input').nth(1).click();
    await page.click('#mods .btn.primary');
    await page.waitForFunction(() => !isOpen('mods'));
    assert.deepEqual(core.callsOf('save_settings').at(-1), { settings: { optional_mods: {
      skyblock: ['minimap'], survival: ['mods/optional/sodium_extra_mc1.21.jar'] } } });
    assert.equal(await text(page, '#toasts .toast'), 'Вибір модів збережено');
    await page.click('#btn-mods');
    await page.waitForSelector('#mods-list .mod-row');
    assert.deepEqual((await rows(page)).map((r) => r[3]), [false, true]);
  });

  test('a stored empty choice overrides the defaults; a vanilla build without a client loader locks the switches', async () => {
    const core = new ScriptedCore();
    core.settings = { last_server: 'skyblock', optional_mods: { survival: [] } };
    const { page } = await bootSignedIn(core);
    await page.click('#btn-mods');
    await page.waitForSelector('#mods-list .mod-row');
    assert.equal(await text(page, '#mods-intro'), 'Сервер ванільний, а збірка ще не вказує клієнтський завантажувач, тож моди поки не підключаться.');
    assert.deepEqual(await rows(page), [['Мінімапа', 'Карта в куті', 'minimap', true, true]]);
    await page.keyboard.press('Escape');
    await page.locator('#server-list .srv', { hasText: 'Виживання' }).click();
    await page.click('#btn-mods');
    await page.waitForSelector('#mods-list .mod-row');
    assert.deepEqual((await rows(page)).map((r) => r[3]), [false, false]);
  });

  test('a failed manifest shows its text, and saving then keeps the stored choice', async () => {
    const core = new ScriptedCore();
    core.settings = { last_server: 'arcade', optional_mods: { arcade: ['kept'] } };
    const { page } = await bootSignedIn(core);
    await page.click('#btn-mods');
    await page.waitForFunction(() => document.getElementById('mods-intro').textContent !== '');
    assert.equal(await text(page, '#mods-intro'), 'Збірку не знайдено (HTTP 404)');
    assert.equal(await page.locator('#mods-list > *').count(), 0);
    await page.click('#mods .btn.primary');
    await settle(page);
    assert.equal(core.callsOf('save_settings').length, 0);
    assert.equal(await page.evaluate(() => isOpen('mods')), false);
    core.manifests.arcade = { loader: 'neoforge', files: [] };
    await page.evaluate(() => { S.manifests = {}; });
    await page.click('#btn-mods');
    await page.waitForFunction(() => document.getElementById('mods-intro').textContent !== '');
    assert.equal(await text(page, '#mods-intro'), 'Для цього сервера немає додаткових модів.');
  });

  test('a switch reached with the keyboard shows the accent ring on its track', async () => {
    const { page } = await bootSignedIn();
    await page.click('#btn-mods');
    await page.waitForSelector('#mods-list .mod-row');
    const onSwitch = () => page.evaluate(() => document.activeElement.closest('#mods-list') !== null);
    for (let i = 0; i < 6 && !(await onSwitch()); i++) await page.keyboard.press('Shift+Tab');
    assert.ok(await onSwitch());
    const ring = await page.evaluate(() => {
      const s = getComputedStyle(document.activeElement.parentElement.querySelector('.track'));
      return [s.outlineStyle, s.outlineWidth, s.outlineColor, s.outlineOffset].join(' ');
    });
    assert.equal(ring, 'solid 2px ' + ACCENT + ' 2px');
    await shot(page, 'mods-switch-focused');
  });

  test('each switch is named by its mod, described by its text, and says whether it is on', async () => {
    const core = new ScriptedCore();
    core.manifests['survival-7'].files.push({ path: 'mods/optional/zoom.jar', optional: true, name: '', description: '' });
    const { page } = await bootSignedIn(core);
    await page.click('#btn-mods');
    await page.waitForSelector('#mods-list .mod-row');
    const switches = async () => controlsOf(await axUnder(page, 'dialog', 'Клієнтські моди'))
      .filter((n) => n.role !== 'button').map((n) => [n.role, n.name, n.description, n.checked, Boolean(n.disabled)]);
    assert.deepEqual(await switches(), [
      ['switch', 'JourneyMap', 'JourneyMap-1.21.1-neoforge-6.0.jar', 'true', false],
      ['switch', 'Sodium Extra', 'Більше налаштувань графіки', 'false', false],
      ['switch', 'Zoom', 'zoom.jar', 'false', false],
    ]);
    await page.getByRole('switch', { name: 'Sodium Extra' }).click();
    assert.equal((await switches())[1][3], 'true');

    await page.keyboard.press('Escape');
    await page.locator('#server-list .srv', { hasText: 'Скайблок' }).click();
    await page.click('#btn-mods');
    await page.waitForSelector('#mods-list .mod-row');
    assert.deepEqual(await switches(), [['switch', 'Мінімапа', 'Карта в куті', 'true', true]]);
  });

  test('a manifest answered as null offers no mods instead of breaking the dialog', async () => {
    const core = new ScriptedCore();
    core.handlers.api_manifest = () => null;
    const { page } = await bootSignedIn(core);
    await page.click('#btn-mods');
    await page.waitForFunction(() => document.getElementById('mods-intro').textContent !== '');
    assert.equal(await text(page, '#mods-intro'), 'Для цього сервера немає додаткових модів.');
    assert.deepEqual(page.errors, []);
  });
});

describe('crash report and update dialogs', () => {
  test('a normal exit opens nothing; a crash shows the code, the report note and the last 40 log lines', async () => {
    const { core, page } = await bootSignedIn();
    await core.emit('game-exit', { slug: 'survival', code: 0, crashed: false, crashReport: null, logTail: 'ok' });
    assert.equal(await page.evaluate(() => isOpen('crash')), false);
    assert.equal(await page.evaluate(() => S.lastExit.code), 0);
    const lines = Array.from({ length: 100 }, (_, i) => `[${i + 1}] <img src=x onerror="window.__owned=1">`);
    await core.emit('game-exit', { slug: 'survival', code: -805306369, crashed: true,
      crashReport: '/home/player/.quorvane/instances/survival/crash-reports/crash.txt', logTail: lines.join('\n') });
    assert.ok(await page.evaluate(() => isOpen('crash')));
    assert.equal(await text(page, '#crash-text'),
      'Minecraft закрився з кодом -805306369 і залишив звіт про збій. Надішліть звіт — адміністрація побачить, що сталося.');
    assert.equal(await text(page, '#crash-log'), lines.slice(60).join('\n'));
    assert.equal(await page.evaluate(() => document.activeElement.id), 'crash-note');
    assert.equal(await page.evaluate(() => window.__owned), undefined);
    assert.equal(await text(page, '#crash-hint'), 'До звіту потрапить кінець журналу гри, версія лаунчера й ваш нікнейм. Шляхи з іменем користувача приховуються.');
    await page.fill('#crash-note', 'я'.repeat(600));
    assert.equal((await page.inputValue('#crash-note')).length, 500);
    await shot(page, 'crash');
    await page.click('#btn-crash-send');
    await page.waitForSelector('#crash-result.ok');
    assert.equal(await text(page, '#crash-result'), 'Звіт надіслано. Дякуємо!');
    assert.ok(await page.isDisabled('#btn-crash-send'));
    assert.deepEqual(core.callsOf('send_crash_report'), [{ code: -805306369,
      crashReport: '/home/player/.quorvane/instances/survival/crash-reports/crash.txt', note: 'я'.repeat(500) }]);
  });

  test('a crash without code or report sends -1 and null; a rejected report can be sent again', async () => {
    const { core, page } = await bootSignedIn();
    core.handlers.send_crash_report = () => { throw 'Звіт не прийнято (HTTP 413)'; };
    await core.emit('game-exit', { slug: 'survival', crashed: true, logTail: '' });
    assert.equal(await text(page, '#crash-text'), 'Minecraft закрився з кодом -1. Надішліть звіт — адміністрація побачить, що сталося.');
    assert.equal(await text(page, '#crash-log'), 'Журнал порожній.');
    await page.click('#btn-crash-send');
    await page.waitForFunction(() => !document.getElementById('crash-result').classList.contains('hidden'));
    assert.equal(await text(page, '#crash-result'), 'Звіт не прийнято (HTTP 413)');
    assert.equal(await page.getAttribute('#crash-result', 'class'), 'alert');
    assert.equal(await page.isDisabled('#btn-crash-send'), false);
    assert.deepEqual(core.callsOf('send_crash_report'), [{ code: -1, crashReport: null, note: '' }]);
  });

  test('a result line opens in view above the footer, one line or several', async () => {
    const cases = [
      [null, 1],
      ['Звіт не прийнято: сервер звітів відповів HTTP 413 (звіт завеликий), спробуйте скоротити примітку й надіслати ще раз', 2],
      ['Звіт не прийнято.\nСервер звітів не відповідає.\nСпробуйте пізніше', 3],
    ];
    const log = Array.from({ length: 60 }, (_, i) => `[${i}] [Render thread/ERROR]: Exception in render loop`).join('\n');
    for (const [refusal, lines] of cases) {
      const core = new ScriptedCore();
      if (refusal) core.handlers.send_crash_report = () => { throw refusal; };
      const { page } = await bootSignedIn(core);
      await core.emit('game-exit', { slug: 'survival', code: -1073740791, crashed: true,
        crashReport: '/home/player/.quorvane/instances/survival/crash-reports/crash.txt', logTail: log });
      await page.click('#btn-crash-send');
      await page.waitForFunction(() => !document.getElementById('crash-result').classList.contains('hidden'));
      assert.deepEqual(await alertPlace(page, '#crash-result'), { inBody: true, aboveFoot: true, lines }, String(refusal));
      if (lines === 3) await shot(page, 'crash-result-multiline');
      await page.context().close();
    }
  });

  test('a report\'s and an install\'s result are announced, and the focus stays on the pressed button', async () => {
    const cases = [
      ['crash', 'send_crash_report', '#btn-crash-send', (held) => held.resolve(null), 'Звіт надіслано. Дякуємо!'],
      ['crash', 'send_crash_report', '#btn-crash-send', (held) => held.reject('Звіт не прийнято (HTTP 413)'), 'Звіт не прийнято (HTTP 413)'],
      ['update', 'install_update', '#btn-update', (held) => held.reject('Контрольна сума оновлення не збігається'),
        'Контрольна сума оновлення не збігається'],
    ];
    for (const [dialog, cmd, button, answer, said] of cases) {
      const core = new ScriptedCore();
      core.handlers.check_update = () => ({ current: '0.6.2', latest: '0.7.0', available: true });
      const { page } = await bootSignedIn(core);
      if (dialog === 'crash') await core.emit('game-exit', { slug: 'survival', code: 1, crashed: true, logTail: 'x' });
      else {
        await page.waitForSelector('#update-pill:not(.hidden)');
        await page.click('#update-pill');
      }
      await listenLive(page, dialog);
      const held = core.hold(cmd);
      await page.focus(button);
      await page.keyboard.press('Enter');
      // A focused button that stops being usable would hand the focus to the page's body at the next frame.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const onButton = () => page.evaluate((sel) => document.activeElement === document.querySelector(sel), button);
      assert.ok(await onButton(), said + ': while waiting');
      answer(held);
      await page.waitForFunction(() => window.__qvHeard.length > 0);
      assert.deepEqual(await heard(page), [said]);
      assert.ok(await onButton(), said);
      await page.context().close();
    }
  });

  test('a report\'s late answer never speaks for a crash that came after it', async () => {
    const { core, page } = await bootSignedIn();
    await core.emit('game-exit', { slug: 'survival', code: 1, crashed: true, logTail: 'перший' });
    const first = core.hold('send_crash_report');
    await page.click('#btn-crash-send');
    await core.emit('game-exit', { slug: 'survival', code: 2, crashed: true, logTail: 'другий' });
    first.resolve(null);
    await settle(page);
    assert.equal(await visible(page, '#crash-result'), false);
    assert.equal(await page.isDisabled('#btn-crash-send'), false);

    const second = core.hold('send_crash_report');
    await page.click('#btn-crash-send');
    await core.emit('game-exit', { slug: 'survival', code: 3, crashed: true, logTail: 'третій' });
    second.reject('Звіт не прийнято (HTTP 413)');
    await settle(page);
    assert.equal(await visible(page, '#crash-result'), false);
    await page.click('#btn-crash-send');
    await page.waitForSelector('#crash-result.ok');
    assert.deepEqual(core.callsOf('send_crash_report').map((a) => a.code), [1, 2, 3]);
  });

  test('an automatic update: the pill, the dialog, progress and a failed install', async () => {
    const core = new ScriptedCore();
    core.handlers.check_update = () => ({ current: '0.6.2', latest: '0.7.0', available: true });
    core.handlers.install_update = () => { throw 'Контрольна сума оновлення не збігається'; };
    const { page } = await bootSignedIn(core);
    await page.waitForSelector('#update-pill:not(.hidden)');
    assert.equal(await text(page, '#update-pill'), 'Оновлення 0.7.0');
    const install = core.hold('install_update');
    await page.click('#update-pill');
    assert.equal(await text(page, '#update-text'),
      'Доступна версія 0.7.0 (у вас 0.6.2). Лаунчер завантажить її, перевірить контрольну суму й перезапуститься.');
    assert.equal(await text(page, '#btn-update'), 'Оновити зараз');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'btn-update');
    assert.equal(await visible(page, '#update-bar'), false);
    await page.click('#btn-update');
    assert.ok(await page.isDisabled('#btn-update'));
    assert.ok(await page.locator('#update-bar.indef').count());
    await core.emit('update-progress', { bytes: 3, bytesTotal: 4 });
    assert.equal(await page.evaluate(() => document.querySelector('#update-bar .fill').style.width), '75%');
    await shot(page, 'update');
    install.reject('Контрольна сума оновлення не збігається');
    await page.waitForFunction(() => !document.getElementById('update-error').classList.contains('hidden'));
    assert.equal(await text(page, '#update-error'), 'Контрольна сума оновлення не збігається');
    assert.equal(await page.isDisabled('#btn-update'), false);
    // Nothing runs any more, so no bar moves; a report that straggles in after the failure keeps it hidden.
    assert.equal(await visible(page, '#update-bar'), false);
    await core.emit('update-progress', { bytes: 4, bytesTotal: 4 });
    assert.equal(await visible(page, '#update-bar'), false);
    const again = core.hold('install_update');
    await page.click('#btn-update');
    assert.ok(await visible(page, '#update-bar'));
    assert.ok(await page.locator('#update-bar.indef').count());
    again.reject('Оновлення перервано');
  });

  test('closing and reopening the dialog while an install runs never sends a second install', async () => {
    const core = new ScriptedCore();
    core.handlers.check_update = () => ({ current: '0.6.2', latest: '0.7.0', available: true });
    const { page } = await bootSignedIn(core);
    await page.waitForSelector('#update-pill:not(.hidden)');
    const install = core.hold('install_update');
    await page.click('#update-pill');
    await page.click('#btn-update');
    await page.getByRole('button', { name: 'Пізніше' }).click();
    await page.click('#update-pill');
    assert.ok(await page.isDisabled('#btn-update'));
    assert.ok(await visible(page, '#update-bar'));
    await page.evaluate(() => installUpdate());
    await settle(page);
    assert.equal(core.callsOf('install_update').length, 1);
    install.reject('Оновлення перервано');
    await page.waitForFunction(() => !document.getElementById('btn-update').disabled);
    await page.click('#btn-update');
    await settle(page);
    assert.equal(core.callsOf('install_update').length, 2);
  });

  test('a manual update opens the download page and stays open; no update shows no pill', async () => {
    const core = new ScriptedCore();
    core.handlers.check_update = () => ({ current: '0.6.2', latest: '0.7.0', available: true, automatic: false });
    const { page } = await bootSignedIn(core);
    await page.waitForSelector('#update-pill:not(.hidden)');
    await page.click('#update-pill');
    assert.equal(await text(page, '#update-text'), 'Доступна версія 0.7.0 (у вас 0.6.2). ');
    assert.equal(await text(page, '#btn-update'), 'Відкрити сайт');
    await page.click('#btn-update');
    await settle(page);
    assert.deepEqual(core.callsOf('open_site'), [{ path: '/download' }]);
    assert.equal(core.callsOf('install_update').length, 0);
    assert.ok(await page.evaluate(() => isOpen('update')));

    const quiet = await bootSignedIn();
    await settle(quiet.page);
    assert.equal(await quiet.page.isVisible('#update-pill'), false);
  });
});
