// The page in Debian's Chromium against the launcher's real core (page_host): settings file, API
// client and sealed session, launch pipeline with its progress events, game exit watcher, crash
// report and self-update, with a loopback network around them. Page-only behaviour is tested
// against the scripted core in page.test.mjs.
import { test, describe, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { CSP } from './host.mjs';
import { Core } from './real_core.mjs';

const shotDir = process.env.PAGE_SHOT_DIR || path.join(os.tmpdir(), 'quorvane-page-shots');
fs.mkdirSync(shotDir, { recursive: true });
const LAUNCH_WAIT = { timeout: 90000 };
const EVIL = '<img src=x onerror=window.__owned=1>';
const JAVA = fs.realpathSync('/usr/bin/java');

let browser;
let cores = [];

before(async () => {
  browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium' });
});
after(async () => { await browser.close(); });
afterEach(async () => {
  for (const core of cores) await core.stop();
  cores = [];
});

async function start(options) {
  const core = await Core.start(options);
  cores.push(core);
  return core;
}

const text = (page, sel) => page.locator(sel).textContent();
const shot = (page, name) => page.screenshot({ path: path.join(shotDir, name + '.png') });
const stageStates = (page) => page.locator('#stages li').evaluateAll((items) => items.map((i) => i.className || 'plain'));

async function signIn(page) {
  await page.waitForSelector('#screen-login.active');
  await page.fill('#login-name', 'steve');
  await page.fill('#login-pass', 'secret-pass');
  await page.click('#btn-login');
  await page.waitForSelector('#screen-main.active');
  await page.waitForSelector('#server-list .srv.sel');
}

// A core and a signed-in page on the main screen.
async function signedIn(options = {}, pageOptions) {
  const core = await start(options);
  const page = await core.open(browser, pageOptions);
  await signIn(page);
  return { core, page };
}

async function select(page, name) {
  await page.locator('#server-list .srv', { hasText: name }).click();
  await page.waitForFunction((n) => document.getElementById('s-name').textContent === n, name);
}

// The "launch-progress" reports the page received that opened a stage, in order.
async function stageOpenings(page) {
  const events = await page.evaluate(() => window.__qvEvents.filter((e) => e.event === 'launch-progress'));
  const openings = [];
  for (const { payload } of events) if (openings.at(-1)?.stage !== payload.stage) openings.push(payload);
  return openings;
}

async function reportedStages(page) { return (await stageOpenings(page)).map((p) => p.stage); }

// From here on the page's timers move only with clock.runFor (an installed clock ticks along
// with real time until it is paused).
async function pauseClock(page) {
  const now = await page.evaluate(() => Date.now());
  await page.clock.pauseAt(now + 1000);
}

async function waitUntil(fn, what, ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > end) throw new Error('waited in vain for ' + what);
    await new Promise((r) => setTimeout(r, 100));
  }
}

describe('start-up and sign-in against the real core', () => {
  test('no session shows sign-in; a sign-in is sealed and the next start restores it', async () => {
    const core = await start();
    const page = await core.open(browser);
    await page.waitForSelector('#screen-login.active');
    assert.equal(page.cspHeader, CSP);
    assert.equal(await text(page, '#login-api'), core.apiBase.replace('http://', ''));
    await shot(page, 'core-sign-in');
    await signIn(page);
    assert.equal(await text(page, '#p-name'), 'steve');
    assert.ok(fs.existsSync(path.join(core.homeDir, 'session.bin')));
    assert.equal((await core.requests('/api/auth/refresh')).length, 0);

    await core.restart();
    const again = await core.open(browser);
    await again.waitForSelector('#screen-main.active');
    assert.equal(await text(again, '#p-name'), 'steve');
    const [refresh] = await core.requests('/api/auth/refresh');
    assert.equal(JSON.parse(refresh.body).refreshToken, 'refresh-1');  // unsealed from session.bin
    assert.equal((await core.calls('auth_login')).length, 1);
    assert.deepEqual(again.errors, []);
    assert.deepEqual(await again.evaluate(() => window.__qvCsp), []);
  });

  test('sign-in errors: short and wrong password, a server failure, no connection, a time-out', async () => {
    const core = await start();
    const page = await core.open(browser);
    await page.waitForSelector('#screen-login.active');
    const cases = [
      // name, password, the API's answer, error shown, connection marked lost
      ['steve', 'short', null, 'Пароль має містити щонайменше 8 символів.', false],
      ['steve', 'wrong-pass', null, 'Невірний логін або пароль.', false],
      ['steve', 'secret-pass', { status: 503, body: { message: 'down' } }, null, false],
      ['steve', 'secret-pass', { unreachable: true }, null, true],
      // The API client gives up after 20 s.
      ['steve', 'secret-pass', { status: 200, body: {}, delayMs: 21000 }, 'Сервер не відповідає (тайм-аут). Спробуйте пізніше.', true],
    ];
    for (const [name, password, answer, shown, lost] of cases) {
      if (answer) await core.route('POST', '/api/auth/login', answer);
      await page.evaluate(() => { document.getElementById('login-error').textContent = ''; });
      await page.fill('#login-name', name);
      await page.fill('#login-pass', password);
      await page.click('#btn-login');
      await page.waitForFunction(() => document.getElementById('login-error').textContent !== '', null, { timeout: 40000 });
      const error = await text(page, '#login-error');
      if (shown) assert.equal(error, shown);
      if (lost) assert.ok(error.includes("з'єднання") || error.includes('тайм-аут'), error);
      assert.equal(await text(page, '#conn-text') === "Немає з'єднання", lost, error);
      assert.equal(await page.locator('#conn-dot.bad').count() === 1, lost, error);
    }
    assert.equal((await core.calls('auth_login')).length, 5);
    await core.route('POST', '/api/auth/login', { status: 200, body: {
      accessToken: 'a', refreshToken: 'r', user: { username: 'steve', role: 'player' } } });
    await page.fill('#login-pass', 'secret-pass');
    await page.click('#btn-login');
    await page.waitForSelector('#conn-dot.ok');
    assert.equal(await text(page, '#conn-text'), "На зв'язку");
  });
});

describe('servers and news against the real core', () => {
  test('each status, banner, description and news; the selection lands in settings.json', async () => {
    const { core, page } = await signedIn();
    assert.deepEqual(await page.locator('#server-list .srv .nm').allTextContents(), ['Виживання', 'Скайблок', 'Техно', 'Аркада']);
    assert.deepEqual(await page.locator('#server-list .srv .cnt .dot').evaluateAll((d) => d.map((x) => x.className)),
      ['dot ok', 'dot warn', 'dot', 'dot ok']);
    assert.equal(await text(page, '#s-desc'), 'Класичне виживання на тестовій збірці.');
    await page.waitForSelector('#s-news .news-item');
    assert.deepEqual(await page.locator('#s-news .news-item .t').allTextContents(), ['Новий сезон виживання']);
    await shot(page, 'core-main');

    await select(page, 'Скайблок');
    assert.equal(await text(page, '#s-status'), 'Технічні роботи');
    await page.waitForFunction(() => [...document.querySelectorAll('#s-news .news-item .t')].map((n) => n.textContent).join() === 'Оновлення скайблоку');
    await waitUntil(() => core.settings().last_server === 'skyblock', 'last_server skyblock');

    await select(page, 'Техно');
    assert.equal(await text(page, '#s-status'), 'Вимкнений');
    await select(page, 'Аркада');
    await page.waitForFunction(() => document.getElementById('banner-img').src.startsWith('data:image/png;base64,'));
    await waitUntil(() => core.settings().last_server === 'arcade', 'last_server arcade');
    // No item of its own: the first three of all.
    assert.deepEqual(await page.locator('#s-news .news-item .t').allTextContents(),
      ['Новий сезон виживання', 'Оновлення скайблоку', 'Правила мережі']);

    // The next start selects the remembered server.
    const again = await core.open(browser);
    await again.waitForSelector('#server-list .srv.sel');
    assert.equal(await text(again, '#s-name'), 'Аркада');
  });

  test('a server name and a game log line that read as markup stay literal text', async () => {
    const core = await start({ settings: { java_path: JAVA, last_server: 'evil' } });
    const { servers } = await core.sample();
    servers.push({ ...servers[0], slug: 'evil', name: EVIL, buildId: 'evil', description: EVIL });
    await core.route('GET', '/api/launcher/servers', { status: 200, body: servers });
    const page = await core.open(browser);
    await signIn(page);
    assert.equal(await text(page, '#s-name'), EVIL);
    assert.equal(await text(page, '#server-list .srv.sel .nm'), EVIL);
    assert.equal(await text(page, '#s-desc'), EVIL);
    await page.click('#btn-play');
    // The game's JVM refuses its option and exits: a real crash whose log shows the option.
    await page.waitForFunction(() => isOpen('crash'), null, LAUNCH_WAIT);
    const log = await text(page, '#crash-log');
    assert.ok(log.includes(EVIL), log);
    assert.equal(await page.locator('img[src="x"]').count(), 0);
    assert.equal(await page.evaluate(() => window.__owned), undefined);
    assert.deepEqual(page.errors, []);
  });
});

describe('settings and mods against the real core', () => {
  test('the settings dialog saves its four keys; a new API address asks to sign in again', async () => {
    const { core, page } = await signedIn({ settings: { ram_mb: 4096, theme: 'kept' } });
    await page.click('button[title="Налаштування"]');
    assert.equal(await page.inputValue('#set-ram'), '4');
    await shot(page, 'core-settings');
    await page.evaluate(() => { const r = document.getElementById('set-ram'); r.value = '8'; r.dispatchEvent(new Event('input')); });
    await page.fill('#set-java', ' /opt/jdk/bin/java ');
    await page.check('#set-close');
    await page.click('#settings .btn.primary');
    await page.waitForFunction(() => !isOpen('settings'));
    const saved = core.settings();
    assert.deepEqual([saved.ram_mb, saved.java_path, saved.close_on_launch, saved.api_url, saved.theme],
      [8192, '/opt/jdk/bin/java', true, '', 'kept']);
    assert.ok(await page.locator('#screen-main.active').count());

    await page.click('button[title="Налаштування"]');
    await page.click('text=Тестовий');
    await page.click('#settings .btn.primary');
    await page.waitForSelector('#screen-login.active');
    assert.equal(await text(page, '#login-error'), 'Адресу сервера змінено. Увійдіть знову.');
    assert.equal(await text(page, '#login-api'), '127.0.0.1:8080');
    assert.equal(core.settings().api_url, 'http://127.0.0.1:8080');
    assert.equal((await core.requests('/api/auth/logout')).length, 0);
    // The core uses the new address from now on.
    const config = await page.evaluate(() => call('get_config'));
    assert.equal(config.apiBase, 'http://127.0.0.1:8080');
  });

  test('the mods dialog saves optional_mods for the selected server', async () => {
    const { core, page } = await signedIn({ settings: { optional_mods: { survival: ['kept'] } } });
    await select(page, 'Скайблок');
    await page.click('#btn-mods');
    await page.waitForSelector('#mods-list .mod-row');
    assert.deepEqual(await page.locator('#mods-list .mod-row .n').allTextContents(), ['Мінімапа', 'Шейдери']);
    assert.deepEqual(await page.locator('#mods-list input').evaluateAll((l) => l.map((i) => i.checked)), [true, false]);
    await shot(page, 'core-mods');
    await page.locator('#mods-list input').nth(1).click();
    await page.click('#mods .btn.primary');
    await page.waitForSelector('#toasts .toast');
    assert.equal(await text(page, '#toasts .toast'), 'Вибір модів збережено');
    assert.deepEqual(core.settings().optional_mods, { survival: ['kept'], skyblock: ['minimap', 'shaders'] });
  });
});

describe('launch against the real core', () => {
  const JAVA_SETTINGS = { java_path: JAVA };

  test('Play shows the stages from real progress; success closes after 2.5 s of a virtual clock', async () => {
    const { core, page } = await signedIn({ settings: { ...JAVA_SETTINGS, close_on_launch: true } }, { clock: true });
    // The ticket is held a moment, so the dialog is seen in progress.
    await core.route('POST', '/api/game/auth/ticket', { status: 200, delayMs: 800,
      body: { data: { ticket: 'T-1', stableUuid: '0123456789abcdef0123456789abcdef' } } });
    // What the dialog showed on the way: message, counter and bar, at every change.
    await page.evaluate(() => {
      window.__qvSeen = [];
      const note = () => window.__qvSeen.push([document.getElementById('launch-msg').textContent,
        document.getElementById('launch-count').textContent, document.querySelector('#bar .fill').style.width]);
      new MutationObserver(note).observe(document.getElementById('launch'),
        { subtree: true, childList: true, characterData: true, attributes: true });
      // What the dialog's live region said, at each change.
      window.__qvHeard = [];
      const region = document.querySelector('#launch [role=status]');
      new MutationObserver(() => window.__qvHeard.push(region.textContent))
        .observe(region, { subtree: true, childList: true, characterData: true });
    });
    await pauseClock(page);
    await page.click('#btn-play');
    await page.waitForFunction(() => isOpen('launch'));
    // The first stage is said a frame after the dialog opens, once the dialog is in the accessibility tree.
    await page.clock.runFor(100);
    assert.equal(await text(page, '#launch-title'), 'Підготовка: Виживання');
    await shot(page, 'core-launch-progress');
    await page.waitForFunction(() => document.getElementById('btn-launch-cancel').textContent === 'Готово', null, LAUNCH_WAIT);
    assert.deepEqual(await reportedStages(page), ['auth', 'manifest', 'java', 'game', 'files', 'server', 'launch']);
    assert.deepEqual(await stageStates(page), Array(8).fill('done'));
    assert.equal(await text(page, '#launch-msg'), 'Гру запущено. Вікно Minecraft відкриється за кілька секунд.');
    const seen = await page.evaluate(() => window.__qvSeen);
    // The game files came with a byte counter (a few kilobytes: "0.0 МБ з 0.0 МБ") and a full bar.
    assert.ok(seen.some(([msg, count, width]) => msg === 'Файли Minecraft і бібліотеки' && / МБ з .* МБ$/.test(count)
      && width === '100%'), JSON.stringify(seen));
    const messages = [...new Set(seen.map(([msg]) => msg))];
    assert.deepEqual(messages.slice(0, 3), ['Перевірка акаунта', 'Отримання маніфесту збірки', 'Перевірка Java 17']);
    assert.equal(messages.at(-2), 'Запуск гри');
    // A screen reader heard each stage as it opened and the result, none of the byte counts.
    assert.deepEqual(await page.evaluate(() => window.__qvHeard), ['Перевірка акаунта',
      ...(await stageOpenings(page)).slice(1).map((p) => p.message), 'Гру запущено. Вікно Minecraft відкриється за кілька секунд.']);
    assert.equal((await core.state()).minimized, 1);
    const [request] = (await core.calls('launch_game')).map((c) => c.args.req);
    assert.deepEqual([request.slug, request.buildId, request.ramMb, request.javaPath], ['survival', 'survival', 6144, JAVA]);
    assert.equal(request.servers.length, 4);
    await page.clock.runFor(2400);
    assert.ok(await page.evaluate(() => isOpen('launch')));
    await page.clock.runFor(200);
    assert.equal(await page.evaluate(() => isOpen('launch') || S.launching), false);
    // The game ended normally: it is the last exit, and no crash dialog opens.
    await page.waitForFunction(() => S.lastExit !== null, null, LAUNCH_WAIT);
    assert.equal(await page.evaluate(() => [S.lastExit.code, S.lastExit.crashed, isOpen('crash')].join()), '0,false,false');
  });

  test('cancel while the core prepares: "Скасування…", then the cancelled state, and no game', async () => {
    const { core, page } = await signedIn({ settings: JAVA_SETTINGS });
    await core.route('POST', '/api/game/auth/ticket', { status: 200, delayMs: 1500, body: { data: { ticket: 'T' } } });
    await page.click('#btn-play');
    await waitUntil(async () => (await core.requests('/api/game/auth/ticket')).length === 1, 'the ticket request');
    await page.click('#btn-launch-cancel');
    assert.equal(await text(page, '#launch-msg'), 'Скасування…');
    await page.waitForFunction(() => document.getElementById('launch-title').textContent === 'Запуск скасовано', null, LAUNCH_WAIT);
    assert.equal(await text(page, '#btn-launch-cancel'), 'Закрити');
    assert.equal((await core.calls('cancel_launch')).length, 1);
    assert.equal(fs.existsSync(path.join(core.homeDir, 'instances', 'survival', 'logs', 'launcher-game.log')), false);
    assert.ok(!(await reportedStages(page)).includes('launch'));
  });

  test('cancel while Play waits for the manifest: launch_game is never called', async () => {
    const core = await start({ settings: JAVA_SETTINGS });
    await core.route('GET', '/api/launcher/manifest/survival', { status: 200, delayMs: 2500, body: { loader: 'vanilla' } });
    const page = await core.open(browser);
    await signIn(page);
    await page.click('#btn-play');
    await page.waitForFunction(() => isOpen('launch'));
    await page.click('#btn-launch-cancel');
    assert.equal(await text(page, '#launch-title'), 'Запуск скасовано');
    assert.equal(await text(page, '#btn-launch-cancel'), 'Закрити');
    await page.waitForFunction(() => Object.keys(S.manifests).length > 0, null, LAUNCH_WAIT);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal((await core.calls('launch_game')).length, 0);
    assert.equal((await core.requests('/api/game/auth/ticket')).length, 0);
    assert.equal((await stageStates(page))[0], 'fail');
  });

  test('a build with another loader is refused after Java and the game files', async () => {
    const { page } = await signedIn({ settings: JAVA_SETTINGS });
    await select(page, 'Техно');
    await page.click('#btn-play');
    await page.waitForFunction(() => document.getElementById('launch-title').textContent === 'Не вдалося запустити гру', null, LAUNCH_WAIT);
    assert.equal(await text(page, '#launch-error'), 'Завантажувач «fabric» поки не підтримується лаунчером.');
    assert.deepEqual(await reportedStages(page), ['auth', 'manifest', 'java', 'game']);
    assert.deepEqual((await stageStates(page)).slice(0, 5), ['done', 'done', 'done', 'fail', 'plain']);
  });
});

describe('crash report and update against the real core', () => {
  test('a game that crashes opens the crash dialog; the API receives the masked report', async () => {
    const { core, page } = await signedIn({ settings: { java_path: JAVA },
      env: { FAKEGAME_CRASH: '1', FAKEGAME_EXIT: '3' } });
    await page.click('#btn-play');
    await page.waitForFunction(() => isOpen('crash'), null, LAUNCH_WAIT);
    assert.equal(await text(page, '#crash-text'),
      'Minecraft закрився з кодом 3 і залишив звіт про збій. Надішліть звіт — адміністрація побачить, що сталося.');
    const log = await text(page, '#crash-log');
    assert.ok(log.includes('[fake game] stdout home=%HOME%'), log);
    assert.ok(!log.includes(core.profileDir), log);
    await page.fill('#crash-note', 'Грав на сервері');
    await shot(page, 'core-crash');
    await page.click('#btn-crash-send');
    await page.waitForSelector('#crash-result.ok');
    assert.equal(await text(page, '#crash-result'), 'Звіт надіслано. Дякуємо!');
    const [sent] = await core.calls('send_crash_report');
    assert.deepEqual(sent.args, { code: 3, note: 'Грав на сервері',
      crashReport: path.join(core.homeDir, 'instances', 'survival', 'crash-reports', 'crash-fake-client.txt') });
    const [report] = await core.requests('/api/launcher/telemetry');
    assert.equal(report.bearer, '');
    assert.ok(!report.body.includes(core.profileDir), report.body);
    const body = JSON.parse(report.body);
    const all = JSON.stringify(body);
    assert.ok(all.includes('---- Minecraft Crash Report ----'), all);
    assert.ok(all.includes('Грав на сервері'), all);
    assert.ok(all.includes('%HOME%'), all);
  });

  test('the update pill and dialog from latest.json; a download that fails its digest shows the text', async () => {
    const { core, page } = await signedIn();
    await page.waitForSelector('#update-pill:not(.hidden)');
    assert.equal(await text(page, '#update-pill'), 'Оновлення 0.7.0');
    await page.click('#update-pill');
    assert.equal(await text(page, '#update-text'),
      'Доступна версія 0.7.0 (у вас 0.6.2). Лаунчер завантажить її, перевірить контрольну суму й перезапуститься.');
    await shot(page, 'core-update');
    await page.click('#btn-update');
    await page.waitForFunction(() => !document.getElementById('update-error').classList.contains('hidden'), null, LAUNCH_WAIT);
    assert.equal(await text(page, '#update-error'),
      'Не вдалося завантажити файл quorvane-0.7.0.bin: хеш не збігається (SHA-256), файл видалено');
    assert.equal(await page.isVisible('#update-bar'), false);
    assert.equal(await page.isDisabled('#btn-update'), false);
    assert.equal((await core.state()).exitCode, null);

    // A manual release (its file path is refused) opens the download page instead.
    await core.content('cdn.quorvane.net', '/launcher/latest.json', JSON.stringify({ version: '0.8.0', file: '../x.bin', sha256: 'a'.repeat(64) }));
    const next = await core.open(browser);
    await next.waitForSelector('#screen-main.active');
    await next.waitForSelector('#update-pill:not(.hidden)');
    await next.click('#update-pill');
    assert.equal(await text(next, '#btn-update'), 'Відкрити сайт');
    assert.equal(await text(next, '#update-text'), 'Доступна версія 0.8.0 (у вас 0.6.2). Некоректний шлях у latest.json');
    await next.click('#btn-update');
    await waitUntil(() => core.opened().length === 1, 'xdg-open');
    assert.match(core.opened()[0], /\/download$/);
  });
});

describe('the project\'s sample network', () => {
  test('Play on the sample build starts the stand-in game, which joins the sample server', async () => {
    const core = await start({ sample: true, env: { QV_STANDIN_SECONDS: '2' } });
    const page = await core.open(browser, { clock: true });
    await page.waitForSelector('#screen-login.active');
    await page.fill('#login-name', 'alex');
    await page.fill('#login-pass', 'samplepassword');
    await page.click('#btn-login');
    await page.waitForSelector('#server-list .srv.sel');
    await page.waitForFunction(() => Object.keys(S.manifests).length > 0, null, LAUNCH_WAIT);
    await shot(page, 'sample-main');
    await pauseClock(page);
    await page.click('#btn-play');
    await page.waitForFunction(() => document.getElementById('btn-launch-cancel').textContent === 'Готово', null, LAUNCH_WAIT);
    assert.deepEqual(await stageStates(page), Array(8).fill('done'));
    assert.ok((await reportedStages(page)).includes('files'));
    await page.clock.runFor(2500);
    assert.equal(await page.evaluate(() => isOpen('launch')), false);
    await waitUntil(async () => (await core.sample()).joined.length > 0, 'the stand-in game joining', 60000);
    assert.deepEqual((await core.sample()).joined, ['alex']);
    assert.ok((await core.requests()).includes('POST /api/game/auth/ticket'));
    assert.deepEqual(page.errors, []);
  });
});
