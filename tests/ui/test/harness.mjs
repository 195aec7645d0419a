// Loads the loader page into headless Chromium behind a closed network: the
// page comes from a routed stand-in origin, the web-font service is either
// served from local files or unreachable, and every other request is refused
// and recorded.
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const PAGE_FILE = resolve(here, '../../../ui/index.html');
export const HOST_TOKEN = '@KORVEL_WEB_FONT_HOST@';
export const FONT_HOST = 'fonts.korvel.test';
export const PAGE_URL = 'http://loader.korvel.test/index.html';
export const ELSEWHERE_URL = 'http://127.0.0.1:18181/';
export const FONT_QUERY = 'family=Inter:wght@400;500;700&display=swap';
export const STYLESHEET_URL = `https://${FONT_HOST}/css2?${FONT_QUERY}`;
const FONT_FILE_URL = `https://${FONT_HOST}/files/inter.ttf`;

// Screenshots go to the repository's git-ignored build-ui-artifacts/ unless told otherwise.
export const ARTIFACTS = process.env.KORVEL_ARTIFACTS || resolve(here, '../../../build-ui-artifacts');

export const rawPage = () => readFileSync(PAGE_FILE, 'utf8');
// What the build makes of the page once the font host is configured.
export const configuredPage = () => rawPage().split(HOST_TOKEN).join(FONT_HOST);

function chromiumOnPath() {
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    const candidate = join(dir, 'chromium');
    if (dir && existsSync(candidate)) return candidate;
  }
  return '/usr/bin/chromium';
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumOnPath(),
    args: [
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      // The preconnect hint opens a connection outside request routing; no
      // name may resolve, so it cannot leave the machine either.
      '--host-resolver-rules=MAP * ~NOTFOUND',
    ],
  });
}

// A local stand-in for the Inter font file: any TrueType face of the system.
let fontBytes;
function findTrueTypeFile() {
  try {
    const file = execFileSync('fc-match', ['-f', '%{file}', 'sans-serif:fontformat=TrueType'], { encoding: 'utf8' }).trim();
    if (file.endsWith('.ttf')) return file;
  } catch { /* fontconfig's tools are optional; look in the font folder instead */ }
  const ttf = readdirSync('/usr/share/fonts', { recursive: true }).find((f) => String(f).endsWith('.ttf'));
  if (!ttf) throw new Error('no TrueType font on this machine to stand in for Inter');
  return join('/usr/share/fonts', String(ttf));
}

function localFontBytes() {
  fontBytes ??= readFileSync(findTrueTypeFile());
  return fontBytes;
}

function fontStylesheet() {
  return [400, 500, 700].map((w) =>
    `@font-face{font-family:'Inter';font-style:normal;font-weight:${w};font-display:swap;` +
    `src:url(${FONT_FILE_URL}) format('truetype');}`).join('\n');
}

// Records every call a page could use to reach the backend or the shell.
const RECORD_CALLS = () => {
  const calls = [];
  Object.defineProperty(window, '__korvelTestCalls', { value: calls, enumerable: false });
  const wrap = (owner, name) => {
    const original = owner[name];
    if (typeof original !== 'function') return;
    owner[name] = new Proxy(original, {
      apply(target, self, args) { calls.push(name); return Reflect.apply(target, self, args); },
      construct(target, args) { calls.push(name); return Reflect.construct(target, args); },
    });
  };
  ['fetch', 'XMLHttpRequest', 'WebSocket', 'EventSource', 'Worker', 'SharedWorker', 'open', 'postMessage']
    .forEach((n) => wrap(window, n));
  wrap(navigator, 'sendBeacon');
  wrap(Location.prototype, 'assign');
  wrap(Location.prototype, 'replace');
  wrap(Location.prototype, 'reload');
  // The system web view's message channel, through which native commands travel.
  const webview = {
    postMessage() { calls.push('chrome.webview.postMessage'); },
    addEventListener() { calls.push('chrome.webview.addEventListener'); },
  };
  window.chrome = Object.assign(window.chrome || {}, { webview });
  Object.defineProperty(window, '__korvelTestGlobals', {
    value: Object.getOwnPropertyNames(window), enumerable: false });
};

/**
 * Opens the loader page in a fresh context.
 * options: viewport, colorScheme, reducedMotion, font ('abort' | 'serve'),
 * clock (true installs a paused controllable clock before the page loads).
 */
export async function openLoader(browser, options = {}) {
  const {
    viewport = { width: 1280, height: 800 },
    colorScheme = 'light',
    reducedMotion = 'no-preference',
    font = 'abort',
    clock = false,
  } = options;
  const context = await browser.newContext({ viewport, colorScheme, reducedMotion, serviceWorkers: 'block' });
  const requests = [];
  const refused = [];
  await context.route('**/*', async (route) => {
    const request = route.request();
    const url = new URL(request.url());
    if (request.url() === PAGE_URL) {
      return route.fulfill({ contentType: 'text/html; charset=utf-8', body: configuredPage() });
    }
    if (request.url() === ELSEWHERE_URL) {
      return route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>backend</title><p id="backend">up</p>' });
    }
    requests.push(request.url());
    if (url.hostname !== FONT_HOST) {
      refused.push(request.url());
      return route.abort('blockedbyclient');
    }
    if (font !== 'serve') return route.abort('internetdisconnected');
    if (url.pathname === '/css2') {
      return route.fulfill({ contentType: 'text/css', body: fontStylesheet(),
        headers: { 'access-control-allow-origin': '*' } });
    }
    return route.fulfill({ contentType: 'font/ttf', body: localFontBytes(),
      headers: { 'access-control-allow-origin': '*' } });
  });
  await context.addInitScript(RECORD_CALLS);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  if (clock) {
    await page.clock.install({ time: 0 });
    await page.clock.pauseAt(1000);
  }
  await page.goto(PAGE_URL);
  await page.evaluate(() => document.fonts.ready);
  return { context, page, requests, refused, errors };
}

// Freezes every animation of the page at `ms` after its start, so a state of
// the timeline can be read without racing the real clock.
export function seek(page, ms) {
  return page.evaluate((t) => {
    for (const a of document.getAnimations()) { a.pause(); a.currentTime = t; }
  }, ms);
}

export async function screenshot(page, name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: join(ARTIFACTS, name) });
}

export const close = (x) => x.context.close();
