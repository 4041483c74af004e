// The page in Debian's Chromium, served under the production policy, against a scripted core.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startHost, CSP } from './host.mjs';
import { ScriptedCore, openPage, SAMPLE_USER } from './scripted_core.mjs';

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
