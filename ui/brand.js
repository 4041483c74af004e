// Every brand value of the page: name, domain, texts, site links, fonts, colours and the art list.
'use strict';
const BRAND = Object.freeze({
  name: 'Quorvane',
  domain: 'quorvane.net',
  tagline: 'Мережа серверів Minecraft',
  links: Object.freeze({
    register: '/register',
    recover: '/login',
    rules: '/legal/rules',
    site: '/',
    download: '/download',
  }),
  fonts: Object.freeze({
    display: "'Bahnschrift', 'DIN Alternate', 'Segoe UI Variable Display', 'Ubuntu Condensed', 'Noto Sans Display', 'Segoe UI', sans-serif",
    body: "'Segoe UI Variable Text', 'Segoe UI', 'Ubuntu', 'Noto Sans', system-ui, sans-serif",
  }),
  colors: Object.freeze({
    bg: '#021d1f',
    surface: '#07292a',
    raised: '#0e3837',
    line: '#1f5250',
    text: '#eaf7f2',
    muted: '#a3c2ba',
    accent: '#71f6c9',
    accentInk: '#01110f',
    ok: '#34d399',
    warn: '#fbbf24',
    danger: '#ff8a97',
  }),
  // Servers with their own icon and cover; the first one's cover is also the sign-in art.
  art: Object.freeze(['survival', 'skyblock', 'techno', 'creative', 'minigames']),
});

function applyBrand() {
  const root = document.documentElement;
  for (const [key, value] of Object.entries(BRAND.colors)) root.style.setProperty('--' + key, value);
  root.style.setProperty('--font-display', BRAND.fonts.display);
  root.style.setProperty('--font-body', BRAND.fonts.body);
  document.title = BRAND.name + ' Launcher';
}

applyBrand();
