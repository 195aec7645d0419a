// Layout in the window and in a narrow viewport, and the hint that the page
// reveals once a minute has passed.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { ELSEWHERE_URL, close, launchBrowser, openLoader, screenshot, seek } from './harness.mjs';

const near = (actual, expected, tolerance, what) =>
  assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual} is not ${expected} ± ${tolerance}`);

let browser;
before(async () => { browser = await launchBrowser(); });
after(() => browser.close());

const measure = (page) => page.evaluate(() => {
  const q = (s) => document.querySelector(s);
  const box = (el) => { const r = el.getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height, cx: r.x + r.width / 2, cy: r.y + r.height / 2, bottom: r.bottom }; };
  const css = (s, pseudo) => getComputedStyle(q(s), pseudo ?? null);
  const all = [...document.querySelectorAll('*')];
  return {
    viewport: [innerWidth, innerHeight],
    scroll: [document.scrollingElement.scrollWidth, document.scrollingElement.scrollHeight],
    bodyOverflow: css('body').overflow,
    bodyMargin: css('body').margin,
    htmlBackground: css('html').backgroundColor,
    loader: { ...box(q('main')), minHeight: css('main').minHeight },
    halo: { w: parseFloat(css('main', '::before').width), h: parseFloat(css('main', '::before').height),
      position: css('main', '::before').position, left: css('main', '::before').left, top: css('main', '::before').top,
      margin: css('main', '::before').margin, radius: css('main', '::before').borderRadius,
      image: css('main', '::before').backgroundImage },
    brand: { ...box(q('.brand')), gap: css('.brand').rowGap, z: css('.brand').zIndex, position: css('.brand').position,
      direction: css('.brand').flexDirection },
    mark: box(q('svg')),
    wordmark: { ...box(q('h1')), size: css('h1').fontSize, spacing: css('h1').letterSpacing, lineHeight: css('h1').lineHeight,
      left: css('h1').left, margin: css('h1').margin },
    terminal: { ...box(q('.terminal')), marginTop: css('.terminal').marginTop, gap: css('.terminal').columnGap,
      font: [css('.terminal').fontSize, css('.terminal').fontWeight, css('.terminal').lineHeight, css('.terminal').letterSpacing,
        css('.terminal').textTransform],
      family: css('.terminal').fontFamily, text: q('.terminal').textContent },
    prompt: [css('.terminal', '::before').content, css('.terminal', '::before').fontWeight],
    cursor: [css('.terminal', '::after').width, css('.terminal', '::after').height, css('.terminal', '::after').borderRadius],
    progress: { ...box(q('.progress')), overflow: css('.progress').overflow,
      fill: [css('.progress', '::after').width, css('.progress', '::after').height, css('.progress', '::after').transformOrigin] },
    fail: { ...box(q('#fail')), display: css('#fail').display, maxWidth: css('#fail').maxWidth, marginTop: css('#fail').marginTop,
      font: [css('#fail').fontSize, css('#fail').lineHeight, css('#fail').textAlign] },
    family: css('body').fontFamily,
    codeFamily: css('#fail code').fontFamily,
    notBorderBox: all.flatMap((el) => [null, '::before', '::after'].map((p) => [el.tagName, p, getComputedStyle(el, p).boxSizing]))
      .filter(([, , b]) => b !== 'border-box').map(([t, p]) => `${t}${p ?? ''}`),
  };
});

describe('window layout at 1280 x 800', () => {
  let loader;
  let m;
  before(async () => { loader = await openLoader(browser); m = await measure(loader.page); });
  after(() => close(loader));

  test('the page fills the window without scrolling and centres the loader region', () => {
    assert.deepEqual(m.scroll, m.viewport);
    assert.equal(m.bodyOverflow, 'hidden');
    assert.equal(m.bodyMargin, '0px');
    assert.equal(m.htmlBackground, 'rgb(255, 255, 255)');
    assert.equal(m.loader.w, 580);
    assert.equal(m.loader.minHeight, '470px');
    near(m.loader.cx, 640, 0.5, 'loader centre x');
    near(m.loader.cy, 400, 0.5, 'loader centre y');
    assert.deepEqual(m.notBorderBox, []);
  });

  test('the halo is a 360 px circle centred in the loader region, behind the brand group', () => {
    assert.deepEqual([m.halo.w, m.halo.h, m.halo.position, m.halo.radius], [360, 360, 'absolute', '50%']);
    assert.deepEqual([m.halo.left, m.halo.top, m.halo.margin], ['290px', `${m.loader.h / 2}px`, '-180px 0px 0px -180px']);
    assert.deepEqual([m.brand.position, m.brand.z], ['relative', '1']);
    // Fades out at 68 % of the circle's own radius, not of its box's corner.
    assert.match(m.halo.image, /^radial-gradient\(circle closest-side, rgba\([^)]+\), rgba\(0, 0, 0, 0\) 68%\)$/);
  });

  test('the brand group is a centred column with 24 px gaps and the mark at 170 px', () => {
    assert.equal(m.brand.direction, 'column');
    assert.equal(m.brand.gap, '24px');
    near(m.brand.cx, 640, 0.5, 'brand centre x');
    near(m.brand.cy, m.loader.cy, 0.5, 'brand centre y');
    assert.deepEqual([m.mark.w, m.mark.h], [170, 170]);
    near(m.mark.cx, 640, 0.5, 'mark centre x');
    near(m.wordmark.y - m.mark.bottom, 24, 0.01, 'mark to wordmark');
  });

  test('typography of the wordmark, terminal line and hint', () => {
    assert.match(m.family, /^Inter, Poppins, ui-sans-serif, system-ui, -apple-system, "Segoe UI", sans-serif$/);
    assert.deepEqual([m.wordmark.size, m.wordmark.lineHeight, m.wordmark.margin], ['60px', '60px', '0px']);
    near(parseFloat(m.wordmark.spacing), 0.185 * 60, 0.01, 'letter spacing');
    near(parseFloat(m.wordmark.left), 0.0925 * 60, 0.01, 'shift right');
    assert.deepEqual(m.terminal.font, ['10px', '500', '12px', '1.3px', 'uppercase']);
    assert.equal(m.terminal.family, 'ui-monospace, SFMono-Regular, Menlo, Consolas, monospace');
    assert.equal(m.terminal.text, 'Compiling solution', 'capitals are only drawn');
    assert.deepEqual(m.fail.font, ['11px', '16.5px', 'center']);
    assert.equal(m.codeFamily, 'ui-monospace, Menlo, Consolas, monospace');
  });

  test('terminal line with prompt and cursor, and the thin bar 11 px below it', () => {
    assert.equal(m.terminal.h, 19);
    assert.equal(m.terminal.marginTop, '4px');
    near(m.terminal.y - m.wordmark.bottom, 28, 0.01, 'wordmark to terminal');
    assert.equal(m.terminal.gap, '7px');
    assert.deepEqual(m.prompt, ['">"', '700']);
    assert.deepEqual(m.cursor, ['5px', '12px', '1px']);
    assert.deepEqual([m.progress.w, m.progress.h, m.progress.overflow], [116, 1, 'hidden']);
    near(m.progress.y - m.terminal.bottom, 11, 0.01, 'terminal to bar');
    assert.deepEqual(m.progress.fill, ['116px', '1px', '0px 0.5px']);
  });

  test('the hint takes no space before it is revealed', () => {
    assert.equal(m.fail.display, 'none');
    assert.deepEqual([m.fail.w, m.fail.h], [0, 0]);
    near(m.brand.bottom, m.progress.bottom, 0.01, 'the bar ends the brand group');
  });
});

describe('narrow viewport', () => {
  // [viewport width, loader min height, mark size, brand gap, wordmark letter spacing in em]
  const cases = [
    [480, '440px', 145, '21px', 0.14],
    [400, '440px', 145, '21px', 0.14],
    [481, '470px', 170, '24px', 0.185],
  ];
  for (const [width, minHeight, mark, gap, spacing] of cases) {
    test(`at ${width} px wide`, async () => {
      const loader = await openLoader(browser, { viewport: { width, height: 800 } });
      const m = await measure(loader.page);
      const size = Math.min(Math.max(43, width / 10), 60);
      assert.equal(m.loader.minHeight, minHeight);
      near(m.loader.w, Math.min(0.88 * width, 580), 0.05, 'loader width');
      assert.deepEqual([m.mark.w, m.mark.h], [mark, mark]);
      assert.equal(m.brand.gap, gap);
      near(parseFloat(m.wordmark.size), size, 0.01, 'wordmark size');
      near(parseFloat(m.wordmark.spacing), spacing * size, 0.01, 'letter spacing');
      assert.deepEqual(m.scroll, m.viewport);
      if (width === 480) {
        await seek(loader.page, 2250);
        await screenshot(loader.page, 'loader-narrow-480x800.png');
      }
      await close(loader);
    });
  }
});

describe('hint', () => {
  test('is hidden until 60000 ms, then shown for good, re-centring the brand group', async () => {
    const loader = await openLoader(browser, { clock: true });
    const { page } = loader;
    await page.clock.runFor(59_999);
    const before = await measure(page);
    assert.equal(before.fail.display, 'none');
    assert.equal(before.fail.h, 0);
    assert.ok(!(await page.locator('main').ariaSnapshot()).includes('taking longer'));

    await page.clock.runFor(1);
    const shown = await measure(page);
    assert.equal(shown.fail.display, 'block');
    assert.ok(shown.fail.h > 0 && shown.fail.w <= 360, `hint box ${shown.fail.w} x ${shown.fail.h}`);
    assert.equal(shown.fail.maxWidth, '360px');
    near(shown.fail.y - before.progress.bottom - (shown.progress.y - before.progress.y), 24 + 10, 0.01, 'gap and top margin');
    const added = shown.brand.h - before.brand.h;
    near(added, shown.fail.h + 24 + 10, 0.01, 'added height');
    for (const part of ['brand', 'mark', 'wordmark', 'terminal', 'progress']) {
      near(before[part].y - shown[part].y, added / 2, 0.5, `${part} moves up by half`);
    }
    near(shown.brand.cy, shown.loader.cy, 0.5, 'brand group still centred');
    const tree = await page.locator('main').ariaSnapshot();
    assert.match(tree, /^- status "KORVEL is loading":\n(.*\n)*  - text: The service is taking longer than usual to start\./);
    await seek(page, 2250);
    await screenshot(page, 'loader-hint-light-1280x800.png');

    await page.clock.runFor(10 * 60_000);
    assert.equal((await measure(page)).fail.display, 'block', 'never hides again');
    await close(loader);
  });

  test('is never shown when the window is navigated away first', async () => {
    const loader = await openLoader(browser, { clock: true });
    const { page } = loader;
    await page.clock.runFor(59_000);
    await page.goto(ELSEWHERE_URL);
    await page.clock.runFor(120_000);
    assert.equal(page.url(), ELSEWHERE_URL);
    assert.deepEqual(await page.evaluate(() => [document.title, !!document.getElementById('fail'),
      document.body.innerText.includes('taking longer')]), ['backend', false, false]);
    await close(loader);
  });

  test('does nothing when its element is gone by the time the timer fires', async () => {
    const loader = await openLoader(browser, { clock: true });
    await loader.page.clock.runFor(30_000);
    await loader.page.evaluate(() => document.getElementById('fail').remove());
    await loader.page.clock.runFor(60_000);
    assert.deepEqual(loader.errors, []);
    assert.equal(await loader.page.evaluate(() => document.querySelector('.brand').childElementCount), 4);
    await close(loader);
  });
});
