// The document itself: head, body structure, texts, accessibility, and that
// the page talks to nothing but the web-font service.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  ELSEWHERE_URL, FONT_HOST, HOST_TOKEN, PAGE_URL, STYLESHEET_URL,
  close, launchBrowser, openLoader, rawPage,
} from './harness.mjs';

const HINT_LEAD = 'The service is taking longer than usual to start. Close KORVEL and open it again. If this keeps happening, check ';
const LOG_PATH = 'C:\\ProgramData\\KORVEL\\logs\\korvel-server.log';

let browser;
before(async () => { browser = await launchBrowser(); });
after(() => browser.close());

describe('document', () => {
  let loader;
  before(async () => { loader = await openLoader(browser); });
  after(() => close(loader));

  test('head holds charset, viewport, font preconnect, font stylesheet, title and one style block, in order', async () => {
    const head = await loader.page.evaluate(() => ({
      lang: document.documentElement.lang,
      charset: document.characterSet,
      children: [...document.head.children].map((el) => ({
        tag: el.tagName.toLowerCase(),
        attrs: Object.fromEntries([...el.attributes].map((a) => [a.name, a.value])),
        text: el.tagName === 'TITLE' ? el.textContent : undefined,
      })),
    }));
    assert.equal(head.lang, 'en');
    assert.equal(head.charset, 'UTF-8');
    assert.deepEqual(head.children.map((c) => c.tag), ['meta', 'meta', 'link', 'link', 'title', 'style']);
    const [charset, viewport, preconnect, stylesheet, title] = head.children;
    assert.deepEqual(charset.attrs, { charset: 'utf-8' });
    assert.deepEqual(viewport.attrs, { name: 'viewport', content: 'width=device-width, initial-scale=1' });
    assert.equal(preconnect.attrs.rel, 'preconnect');
    assert.equal(new URL(preconnect.attrs.href).origin, `https://${FONT_HOST}`);
    assert.equal(stylesheet.attrs.rel, 'stylesheet');
    assert.equal(stylesheet.attrs.href, STYLESHEET_URL);
    assert.equal(title.text, 'KORVEL');
  });

  test('body is the loader region, then the one inline script; no other resources', async () => {
    const body = await loader.page.evaluate(() => {
      const describe = (el) => ({
        tag: el.tagName.toLowerCase(),
        cls: el.getAttribute('class'),
        id: el.id || null,
        role: el.getAttribute('role'),
        label: el.getAttribute('aria-label'),
        hidden: el.getAttribute('aria-hidden'),
      });
      const main = document.querySelector('main');
      return {
        body: [...document.body.children].map(describe),
        main: [...main.children].map(describe),
        region: describe(main),
        brand: [...main.firstElementChild.children].map(describe),
        scriptHasSrc: document.scripts[0].hasAttribute('src'),
        scripts: document.scripts.length,
        external: document.querySelectorAll('img, iframe, object, embed, [src], link[rel~="icon"]').length,
        terminal: document.querySelector('.terminal').textContent,
        progress: document.querySelector('.progress').childNodes.length,
      };
    });
    assert.deepEqual(body.body.map((e) => e.tag), ['main', 'script']);
    assert.equal(body.scripts, 1);
    assert.equal(body.scriptHasSrc, false);
    assert.equal(body.external, 0);
    assert.deepEqual(body.region, { tag: 'main', cls: 'loader', id: null, role: 'status', label: 'KORVEL is loading', hidden: null });
    assert.deepEqual(body.main.map((e) => [e.tag, e.cls]), [['section', 'brand']]);
    assert.deepEqual(body.brand, [
      { tag: 'svg', cls: 'symbol', id: null, role: 'img', label: 'KORVEL', hidden: null },
      { tag: 'h1', cls: 'wordmark', id: null, role: null, label: null, hidden: null },
      { tag: 'div', cls: 'terminal', id: null, role: null, label: null, hidden: 'true' },
      { tag: 'div', cls: 'progress', id: null, role: null, label: null, hidden: 'true' },
      { tag: 'div', cls: 'fail', id: 'fail', role: null, label: null, hidden: null },
    ]);
    assert.equal(body.terminal, 'Compiling solution');
    assert.equal(body.progress, 0);
  });

  test('wordmark reads KORVEL with the fourth letter alone in a span', async () => {
    const nodes = await loader.page.evaluate(() =>
      [...document.querySelector('h1').childNodes].map((n) => [n.nodeName, n.textContent]));
    assert.deepEqual(nodes, [['#text', 'KOR'], ['SPAN', 'V'], ['#text', 'EL']]);
  });

  test('hint is one paragraph of text with the log path as plain code and a full stop after it', async () => {
    const nodes = await loader.page.evaluate(() =>
      [...document.getElementById('fail').childNodes].map((n) => [n.nodeName, n.textContent, n.childElementCount ?? 0]));
    assert.deepEqual(nodes, [['#text', HINT_LEAD, 0], ['CODE', LOG_PATH, 0], ['#text', '.', 0]]);
  });

  test('assistive technology sees one image named KORVEL and the heading, not the terminal line or bar', async () => {
    const tree = await loader.page.locator('body').ariaSnapshot();
    assert.equal(tree, [
      '- status "KORVEL is loading":',
      '  - img "KORVEL"',
      '  - heading "KORVEL" [level=1]',
    ].join('\n'));
  });
});

describe('isolation', () => {
  test('over more than a minute the page requests only the font stylesheet, calls nothing and leaves no globals', async () => {
    const loader = await openLoader(browser, { clock: true });
    const navigations = [];
    loader.page.on('framenavigated', (frame) => { if (frame === loader.page.mainFrame()) navigations.push(frame.url()); });
    await loader.page.clock.runFor(120_000);
    const seen = await loader.page.evaluate(() => ({
      calls: [...window.__korvelTestCalls],
      globals: Object.getOwnPropertyNames(window)
        // The controlled clock's own global belongs to the test, not the page.
        .filter((n) => !window.__korvelTestGlobals.includes(n) && n !== '__korvelTestGlobals' && !n.startsWith('__pw')),
      hint: getComputedStyle(document.getElementById('fail')).display,
    }));
    assert.equal(seen.hint, 'block', 'the clock reached the hint');
    assert.deepEqual(loader.errors, []);
    assert.deepEqual(seen.calls, []);
    assert.deepEqual(seen.globals, []);
    assert.deepEqual(loader.requests, [STYLESHEET_URL]);
    assert.deepEqual(loader.refused, []);
    assert.deepEqual(navigations, [], 'the page never navigates or reloads by itself');
    assert.equal(loader.page.url(), PAGE_URL);
    await close(loader);
  });

  test('with the font service reachable, only its stylesheet and the font file it names are fetched', async () => {
    const loader = await openLoader(browser, { font: 'serve' });
    assert.equal(loader.requests[0], STYLESHEET_URL);
    assert.ok(loader.requests.length >= 2, 'the font file was fetched');
    for (const url of loader.requests) assert.equal(new URL(url).hostname, FONT_HOST);
    assert.deepEqual(loader.refused, []);
    assert.ok(!loader.requests.some((u) => u.startsWith(ELSEWHERE_URL)));
    await close(loader);
  });
});

describe('build configuration', () => {
  // configure_file(@ONLY) replaces every @NAME@; any other such pair in the
  // page would silently vanish from the built executable.
  test('the font host token is the only name the build substitutes', () => {
    const names = rawPage().match(/@[A-Za-z_0-9/.+-]+@/g);
    assert.deepEqual(names, [HOST_TOKEN, HOST_TOKEN]);
    assert.ok(rawPage().includes(`href="https://${HOST_TOKEN}"`));
    assert.ok(rawPage().includes(`href="https://${HOST_TOKEN}/css2?`));
  });
});
