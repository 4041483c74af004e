// A scripted stand-in for the launcher's core behind the page's bridge: the 19 commands the page uses,
// a small sample network, a call log, held answers and pushed events.

// A 64 x 64 skin-shaped PNG (a single colour), answered by fetch_image.
export const SKIN_DATA_URL = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAEAAAABACAMAAACdt4HsAAAABlBMVEXAOSv1y6e8PtxGAAAAI0lEQVRYw+3MMREAAAgEoLd/aRcHzwpCABJYagh+BwAAAEcDYm0AQRNTK18AAAAASUVORK5CYII=';

export function sampleServers() {
  return [
    { slug: 'survival', name: 'Виживання', status: 'online', online: 12, version: '1.21.1', loader: 'neoforge',
      host: 'play.quorvane.net', port: 25565, buildId: 'survival-7', description: 'Класичне виживання з модами.' },
    { slug: 'skyblock', name: 'Скайблок', status: 'maintenance', version: '1.21.1', loader: 'vanilla',
      host: 'sky.quorvane.net', port: 25566, tagline: 'Острів у небі.' },
    { slug: 'arcade', name: 'Аркада', version: '1.20.4', host: 'arcade.quorvane.net', port: 25567,
      heroImageUrl: 'https://cdn.quorvane.net/arcade/hero.webp' },
  ];
}

export function sampleNews() {
  return [
    { title: 'Новий сезон виживання', publishedAt: '2026-12-20T10:00:00Z', category: 'survival' },
    { title: 'Оновлення скайблоку', publishedAt: '2026-12-18T10:00:00Z', serverSlug: 'skyblock' },
    { title: 'Мережа: правила', publishedAt: '2026-12-10T10:00:00Z', category: 'network' },
    { title: 'Зимовий івент', publishedAt: '2026-12-01T10:00:00Z', category: 'event' },
  ];
}

export function sampleManifests() {
  return {
    'survival-7': {
      loader: 'neoforge', loaderVersion: '21.1.77', optionalMods: [],
      files: [
        { path: 'mods/required-core.jar', sha256: 'aa' },
        { path: 'mods/optional/JourneyMap-1.21.1-neoforge-6.0.jar', optional: true, enabledByDefault: true },
        { path: 'mods/optional/sodium_extra_mc1.21.jar', optional: true, name: 'Sodium Extra',
          description: 'Більше налаштувань графіки' },
      ],
    },
    skyblock: {
      loader: 'vanilla',
      optionalMods: [{ id: 'minimap', name: 'Мінімапа', description: 'Карта в куті', enabledByDefault: true }],
    },
  };
}

export const SAMPLE_USER = { username: 'steve', role: 'player', badge: 'player', skinUrl: 'https://cdn.quorvane.net/skins/steve.png' };

export class ScriptedCore {
  constructor() {
    this.calls = [];
    this.held = new Map();
    this.config = {
      brand: 'Quorvane', domain: 'quorvane.net', version: '0.6.2',
      apiBase: 'https://api.quorvane.net', defaultApiBase: 'https://api.quorvane.net',
      devApiBase: 'http://127.0.0.1:8080', appDir: '/home/player/.quorvane', platform: 'linux-x64',
      debug: false, portable: false, installKind: 'linux-x64', autoplay: null,
    };
    this.settings = {};
    this.user = null;
    this.servers = sampleServers();
    this.news = sampleNews();
    this.manifests = sampleManifests();
    this.page = null;
    this.handlers = {
      get_config: () => ({ ...this.config }),
      read_settings: () => ({ ...this.settings }),
      save_settings: ({ settings }) => {
        this.settings = { ...this.settings, ...settings };
        if (settings && 'api_url' in settings) {
          const url = settings.api_url;
          this.config.apiBase = /^https?:\/\//.test(url) ? url : this.config.defaultApiBase;
        }
        return { ...this.settings };
      },
      auth_restore: () => this.user,
      auth_login: ({ login, password }) => {
        if (login === 'steve' && password === 'secret') return (this.user = { ...SAMPLE_USER });
        throw 'Невірний логін або пароль.';
      },
      auth_logout: () => { this.user = null; return null; },
      api_servers: () => this.servers,
      api_news: () => this.news,
      api_manifest: ({ buildId }) => {
        if (this.manifests[buildId]) return this.manifests[buildId];
        throw 'Збірку не знайдено (HTTP 404)';
      },
      fetch_image: () => SKIN_DATA_URL,
      launch_game: () => ({ pid: 4242 }),
      cancel_launch: () => null,
      send_crash_report: () => ({ sent: true }),
      check_update: () => { throw 'Немає даних про оновлення'; },
      install_update: () => null,
      open_folder: () => null,
      open_site: () => null,
      app_minimize: () => null,
      app_close: () => null,
    };
  }

  // The next call of cmd waits until the test settles it: returns { resolve(value), reject(text) }.
  hold(cmd) {
    let settle;
    const gate = new Promise((resolve) => { settle = resolve; });
    const queue = this.held.get(cmd) || [];
    queue.push(gate);
    this.held.set(cmd, queue);
    return {
      resolve: (value) => settle({ ok: true, value }),
      reject: (error) => settle({ ok: false, error }),
    };
  }

  callsOf(cmd) { return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args); }

  async route(cmd, args) {
    this.calls.push({ cmd, args });
    const queue = this.held.get(cmd);
    if (queue && queue.length) return queue.shift();
    const handler = this.handlers[cmd];
    if (!handler) return { ok: false, error: `Command ${cmd} not found` };
    try {
      const value = await handler(args || {});
      return { ok: true, value: value === undefined ? null : value };
    } catch (error) {
      return { ok: false, error: String(error) };
    }
  }

  async emit(event, payload) {
    await this.page.evaluate(([ev, p]) => window.__qvEmit(ev, p), [event, payload]);
  }
}

// The bridge the shell defines, standing in: commands go to the test process, events come back.
const BRIDGE = `
  window.__qvListeners = {};
  window.__qvEmit = (ev, payload) => (window.__qvListeners[ev] || []).forEach((fn) => fn(payload));
  window.__qvCsp = [];
  document.addEventListener('securitypolicyviolation',
    (e) => window.__qvCsp.push(e.effectiveDirective + ' ' + e.blockedURI));
  window.__QUORVANE__ = Object.freeze({
    invoke: (cmd, args) => window.__qvInvoke(cmd, args).then((r) => (r.ok ? r.value : Promise.reject(r.error))),
    listen: (ev, fn) => { (window.__qvListeners[ev] = window.__qvListeners[ev] || []).push(fn); },
  });
`;

// Opens the page in a fresh context wired to the core; options: clock (install a virtual clock), reducedMotion.
export async function openPage(browser, hostUrl, core, options = {}) {
  const context = await browser.newContext({ viewport: { width: 1120, height: 700 }, reducedMotion: options.reducedMotion });
  const page = await context.newPage();
  core.page = page;
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  await page.exposeFunction('__qvInvoke', (cmd, args) => core.route(cmd, args));
  await page.addInitScript(BRIDGE);
  if (options.clock) await page.clock.install();
  const response = await page.goto(hostUrl);
  page.cspHeader = response.headers()['content-security-policy'];
  return page;
}
