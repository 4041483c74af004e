// Test host: serves ui/ on loopback the way the shell does (lookup order, media types, policy header on HTML).
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// The policy the shell serves, read from the application configuration so both stay one text.
function configuredPolicy() {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const source = fs.readFileSync(path.resolve(here, '../../src/lib/run_config.hpp'), 'utf8');
  const found = source.match(/kContentSecurityPolicy\s*=\s*((?:\s*"[^"]*")+);/);
  if (!found) throw new Error('no content security policy in run_config.hpp');
  return [...found[1].matchAll(/"([^"]*)"/g)].map((m) => m[1]).join('');
}

export const CSP = configuredPolicy();

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.webp': 'image/webp', '.jpg': 'image/jpeg' };

function assetTable(dir) {
  const table = new Map();
  const walk = (rel) => {
    for (const entry of fs.readdirSync(path.join(dir, rel), { withFileTypes: true })) {
      const relPath = rel ? rel + '/' + entry.name : entry.name;
      if (entry.isDirectory()) walk(relPath);
      else table.set('/' + relPath, fs.readFileSync(path.join(dir, relPath)));
    }
  };
  walk('');
  return table;
}

function lookup(table, rawPath) {
  let p = decodeURIComponent(rawPath);
  if (p.endsWith('/')) p = p.slice(0, -1);
  if (p === '') p = 'index.html';
  if (p.startsWith('/')) p = p.slice(1);
  const key = '/' + p;
  for (const candidate of [key, key + '.html', key + '/index.html']) {
    if (table.has(candidate)) return candidate;
  }
  return '/index.html';
}

// Starts the host on 127.0.0.1, port 0; resolves with { url, close }.
export function startHost(uiDir) {
  const table = assetTable(uiDir);
  const server = http.createServer((req, res) => {
    const key = lookup(table, new URL(req.url, 'http://host').pathname);
    const type = TYPES[path.extname(key)] || 'application/octet-stream';
    const headers = { 'Content-Type': type, 'Cache-Control': 'no-store' };
    if (type === 'text/html') headers['Content-Security-Policy'] = CSP;
    res.writeHead(200, headers);
    res.end(table.get(key));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({ url: `http://127.0.0.1:${port}/`, close: () => new Promise((r) => server.close(r)) });
    });
  });
}
