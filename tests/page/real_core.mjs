// The page against the launcher's real core: starts the test-only host program (page_host) in a
// scratch folder of its own, and opens the page in Chromium with the stand-in bridge.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

const HOST = process.env.PAGE_HOST;
const START_WAIT_MS = 60000;
const STOP_WAIT_MS = 15000;

// The bridge the shell's user script defines, standing in: the same two functions over the
// host's endpoint (same origin, so the configured policy allows it). Every event it delivers is
// also kept in window.__qvEvents for the tests.
const BRIDGE = `
(() => {
  'use strict';
  if (window !== window.top || location.protocol !== 'http:' || window.__QUORVANE__) return;
  window.__qvEvents = [];
  window.__qvCsp = [];
  document.addEventListener('securitypolicyviolation',
    (e) => window.__qvCsp.push(e.effectiveDirective + ' ' + e.blockedURI));
  const listeners = new Map();
  const source = new EventSource('/__qv/events');
  source.onmessage = (message) => {
    const { event, payload } = JSON.parse(message.data);
    window.__qvEvents.push({ event, payload });
    for (const fn of listeners.get(event) || []) {
      try { fn(payload); } catch (e) { console.error(e); }
    }
  };
  const api = Object.freeze({
    invoke(cmd, args) {
      return fetch('/__qv/invoke', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args }),
      }).then((r) => r.json()).then((answer) => {
        if ('err' in answer) throw answer.err;
        return answer.ok;
      });
    },
    listen(event, fn) {
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, []);
      listeners.get(name).push(fn);
      return Promise.resolve(() => {});
    },
  });
  Object.defineProperty(window, '__QUORVANE__', { value: api, writable: false, configurable: false });
})();
`;

function withTimeout(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(what + ': no answer in ' + ms + ' ms')), ms); });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

// One running host. options: dir (reuse a folder of an earlier core: its data directory, key file
// and session), settings (written as settings.json before start), env (extra variables), sample
// (the project's sample network in place of the scripted one).
export class Core {
  static async start(options = {}) {
    const core = new Core();
    // The last core on a folder removes it when it stops.
    core.ownsDir = true;
    core.dir = options.dir || fs.mkdtempSync(path.join(os.tmpdir(), 'qv-page-core-'));
    core.cache = process.env.PAGE_HOST_CACHE || path.join(os.tmpdir(), 'qv-page-host-cache');
    for (const sub of ['home', 'profile', 'config', 'bin']) fs.mkdirSync(path.join(core.dir, sub), { recursive: true });
    core.homeDir = path.join(core.dir, 'home');
    core.profileDir = path.join(core.dir, 'profile');
    if (options.settings) fs.writeFileSync(core.settingsFile(), JSON.stringify(options.settings));
    // open_folder and open_site start xdg-open: a recording one stands first on PATH.
    const opener = path.join(core.dir, 'bin', 'xdg-open');
    fs.writeFileSync(opener, '#!/bin/sh\nprintf "%s\\n" "$*" >> "$QV_XDG_OPEN_LOG"\n', { mode: 0o755 });
    core.openLog = path.join(core.dir, 'xdg-open.log');
    const env = {
      ...process.env,
      QUORVANE_HOME: core.homeDir,
      HOME: core.profileDir,
      XDG_CONFIG_HOME: path.join(core.dir, 'config'),
      DBUS_SESSION_BUS_ADDRESS: 'unix:path=' + path.join(core.dir, 'no-bus'),
      PATH: path.join(core.dir, 'bin') + ':' + process.env.PATH,
      QV_XDG_OPEN_LOG: core.openLog,
      ...(options.env || {}),
    };
    delete env.QUORVANE_API;
    core.proc = spawn(HOST, options.sample ? [core.cache, '--sample'] : [core.cache], { env, stdio: ['pipe', 'pipe', 'pipe'] });
    core.stderr = '';
    core.proc.stderr.on('data', (d) => { core.stderr += d; });
    core.exited = new Promise((resolve) => core.proc.on('exit', resolve));
    const lines = readline.createInterface({ input: core.proc.stdout });
    const first = new Promise((resolve, reject) => {
      lines.once('line', resolve);
      core.proc.once('exit', (code) => reject(new Error('page_host ended with ' + code + ': ' + core.stderr)));
    });
    const ready = JSON.parse(await withTimeout(first, START_WAIT_MS, 'page_host start'));
    core.url = ready.url;
    core.apiBase = ready.api;
    return core;
  }

  settingsFile() { return path.join(this.homeDir, 'settings.json'); }
  settings() { return JSON.parse(fs.readFileSync(this.settingsFile(), 'utf8')); }
  opened() { return fs.existsSync(this.openLog) ? fs.readFileSync(this.openLog, 'utf8').split('\n').filter(Boolean) : []; }

  async get(what) {
    const r = await fetch(this.url + '__test/' + what);
    return r.json();
  }

  async post(what, body) {
    const r = await fetch(this.url + '__test/' + what, { method: 'POST', body: JSON.stringify(body) });
    if (!r.ok) throw new Error(what + ' refused: ' + r.status);
  }

  // The API's answer for a method and path: { status, body } or { text } or { unreachable }, with delayMs.
  route(method, apiPath, reply) { return this.post('route', { method, path: apiPath, ...reply }); }
  // A file on the content host (or another host the core reaches through the test transport).
  content(host, filePath, text) { return this.post('content', { host, path: filePath, text }); }
  requests(apiPath) { return this.get('requests' + (apiPath ? '?path=' + encodeURIComponent(apiPath) : '')); }
  state() { return this.get('state'); }
  async calls(cmd) { return (await this.state()).calls.filter((c) => c.cmd === cmd); }
  sample() { return this.get('sample'); }
  // The program started again on the same data directory (same network and addresses).
  restart() { return this.post('restart', {}); }

  // Opens the page in a fresh browser context; options: clock (a virtual clock from the start).
  async open(browser, options = {}) {
    const context = await browser.newContext({ viewport: { width: 1120, height: 700 } });
    const page = await context.newPage();
    page.errors = [];
    page.on('pageerror', (e) => page.errors.push(String(e)));
    await page.addInitScript(BRIDGE);
    if (options.clock) await page.clock.install();
    const response = await page.goto(this.url);
    page.cspHeader = response.headers()['content-security-policy'];
    this.pages = [...(this.pages || []), page];
    return page;
  }

  async stop({ keepDir = false } = {}) {
    for (const page of this.pages || []) await page.context().close().catch(() => {});
    this.pages = [];
    this.proc.stdin.end();
    const ended = await Promise.race([this.exited, new Promise((r) => setTimeout(() => r('late'), STOP_WAIT_MS))]);
    if (ended === 'late') {
      this.proc.kill('SIGKILL');
      await this.exited;
    }
    if (this.ownsDir && !keepDir) fs.rmSync(this.dir, { recursive: true, force: true });
  }
}
