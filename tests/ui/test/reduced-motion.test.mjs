// With reduced motion preferred the page keeps its delays but runs every
// animation once and at once, and settles into a still picture.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { close, launchBrowser, openLoader, screenshot } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(() => browser.close());

// Animation settings of every element and generated box that has any.
const readAnimationSettings = (page) => page.evaluate(() =>
  [...document.querySelectorAll('*')].flatMap((el) => [null, '::before', '::after'].map((pseudo) => {
    const s = getComputedStyle(el, pseudo);
    return { who: `${el.tagName}.${el.getAttribute('class') ?? ''}${pseudo ?? ''}`, name: s.animationName,
      duration: s.animationDuration, delay: s.animationDelay, count: s.animationIterationCount };
  })).filter((a) => a.name !== 'none'));

const LAST_DELAY_MS = 1700 + 0.12 * 12 * 1000;

describe('reduced motion', () => {
  let normal;
  let reduced;
  before(async () => {
    normal = await openLoader(browser);
    reduced = await openLoader(browser, { reducedMotion: 'reduce' });
  });
  after(async () => { await close(normal); await close(reduced); });

  test('every animation runs once for 0.001 ms and keeps its delay', async () => {
    const want = await readAnimationSettings(normal.page);
    const got = await readAnimationSettings(reduced.page);
    assert.equal(got.length, want.length);
    assert.ok(got.length >= 20, 'all animated parts were found');
    got.forEach((a, i) => {
      assert.equal(a.who, want[i].who);
      assert.equal(a.name, want[i].name);
      assert.equal(a.delay, want[i].delay, `${a.who} delay`);
      for (const d of a.duration.split(',')) assert.equal(parseFloat(d) * 1000, 0.001, `${a.who} duration`);
      for (const c of a.count.split(',')) assert.equal(c.trim(), '1', `${a.who} iterations`);
    });
  });

  test('the page reaches the still picture: mark drawn, ticks and spark shown, no ring, halo and bar at rest', async () => {
    const { page } = reduced;
    // Watch the ping ring on every frame until the last delay has passed.
    // All animations start together; the foundation's stays listed after it
    // ends (it keeps its last frame), so its start time anchors the wait.
    const ringSeen = await page.evaluate(async (lastDelay) => {
      const anchor = document.querySelector('.vnl-navy').getAnimations()[0];
      await anchor.ready;
      const until = anchor.startTime + lastDelay + 200;
      const ring = document.querySelector('.vnl-ping');
      let max = 0;
      await new Promise((done) => {
        const frame = () => {
          max = Math.max(max, Number(getComputedStyle(ring).opacity));
          if (document.timeline.currentTime < until) requestAnimationFrame(frame); else done();
        };
        frame();
      });
      return max;
    }, LAST_DELAY_MS);
    assert.equal(ringSeen, 0, 'the ping ring never shows');

    const still = await page.evaluate(() => {
      const q = (s) => document.querySelector(s);
      const css = (el, p) => getComputedStyle(el, p ?? null);
      return {
        running: document.getAnimations().filter((a) => a.playState !== 'finished').map((a) => a.animationName),
        strokes: [css(q('.vnl-navy')).strokeDashoffset, css(q('.vnl-blue')).strokeDashoffset],
        ticks: [...document.querySelectorAll('.vnl-tick')].map((t) => css(t).opacity),
        dot: [css(q('.vnl-dot')).opacity, css(q('.vnl-dot')).transform],
        mark: css(q('.vnl-mark')).transform,
        halo: [css(q('main'), '::before').opacity, css(q('main'), '::before').transform],
        bar: css(q('.progress'), '::after').transform,
        cursor: css(q('.terminal'), '::after').opacity,
      };
    });
    assert.deepEqual(still.running, []);
    assert.deepEqual(still.strokes, ['0px', '0px']);
    assert.deepEqual(still.ticks, Array(13).fill('1'));
    assert.deepEqual(still.dot, ['1', 'matrix(1, 0, 0, 1, 0, 0)']);
    assert.equal(still.mark, 'none');
    assert.deepEqual(still.halo, ['1', 'none']);
    assert.equal(still.bar, 'none', 'bar full');
    assert.equal(still.cursor, '1', 'cursor lit');

    // The compositor re-rasters layers once after their animations end; let
    // that settle before comparing frames.
    await page.screenshot();
    const first = await page.screenshot();
    await page.waitForTimeout(900);
    assert.ok(first.equals(await page.screenshot()), 'nothing moves any more');
    await screenshot(page, 'loader-reduced-motion-light-1280x800.png');
  });

  test('no part appears before its own delay', async () => {
    const loader = await openLoader(browser, { reducedMotion: 'reduce' });
    // Sample each frame: when, after the common start, did each part first
    // reach its final look?
    const firsts = await loader.page.evaluate(async () => {
      const q = (s) => document.querySelector(s);
      const anchor = q('.vnl-navy').getAnimations()[0];
      await anchor.ready;
      const opacity = (el) => getComputedStyle(el).opacity === '1';
      const ticks = document.querySelectorAll('.vnl-tick');
      const parts = {
        foundation: () => getComputedStyle(q('.vnl-navy')).strokeDashoffset === '0px',
        tarn: () => getComputedStyle(q('.vnl-blue')).strokeDashoffset === '0px',
        tick0: () => opacity(ticks[0]),
        tick12: () => opacity(ticks[12]),
        spark: () => opacity(q('.vnl-dot')),
      };
      const seen = {};
      await new Promise((done) => {
        const frame = () => {
          const now = document.timeline.currentTime - anchor.startTime;
          for (const [k, f] of Object.entries(parts)) if (!(k in seen) && f()) seen[k] = now;
          if (now < 1500) requestAnimationFrame(frame); else done();
        };
        frame();
      });
      return seen;
    });
    const delays = { foundation: 100, tarn: 400, tick0: 820, spark: 1000, tick12: 1180 };
    for (const [part, delay] of Object.entries(delays)) {
      assert.ok(part in firsts, `${part} appeared`);
      assert.ok(firsts[part] >= delay - 1, `${part} appeared at ${firsts[part]} ms, before ${delay} ms`);
    }
    await close(loader);
  });
});
