// Colour tokens in the light and dark schemes, where the page uses them, and
// what must not change between the schemes.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { close, launchBrowser, openLoader, screenshot, seek } from './harness.mjs';

// name: [light, dark]; a dark value of null keeps the light one.
const TOKENS = {
  '--surface': ['#ffffff', '#060F22'],
  '--ink': ['#071b3d', '#EAF1FA'],
  '--blue': ['#2e8fe5', '#4FB2F0'],
  '--cyan': ['#32b9ee', null],
  '--tagline': ['#8291a6', '#7E93B2'],
  '--terminal': ['#95a2b3', '#7E93B2'],
  '--track': ['#e9eff5', 'rgba(255,255,255,.09)'],
  '--foundation': ['#1b2745', '#F2F6FC'],
  '--tick': ['rgba(255,255,255,0.55)', 'rgba(6,15,34,0.38)'],
  '--halo': ['rgba(46,143,229,.065)', 'rgba(50,185,238,.10)'],
  '--shadow': ['rgba(7,27,61,.10)', 'rgba(0,0,0,.45)'],
  '--cycle': ['3.6s', null],
  '--ease': ['cubic-bezier(.65, 0, .18, 1)', null],
};

// [what, selector, pseudo element, CSS property, token the property shows]
const USES = [
  ['page background', 'body', null, 'background-color', '--surface'],
  ['wordmark', 'h1', null, 'color', '--ink'],
  ['fourth letter', 'h1 span', null, 'color', '--blue'],
  ['prompt', '.terminal', '::before', 'color', '--cyan'],
  ['cursor', '.terminal', '::after', 'background-color', '--cyan'],
  ['hint text', '.fail', null, 'color', '--tagline'],
  ['terminal text', '.terminal', null, 'color', '--terminal'],
  ['log path', '.fail code', null, 'color', '--terminal'],
  ['progress track', '.progress', null, 'background-color', '--track'],
  ['foundation stroke', '.vnl-navy', null, 'stroke', '--foundation'],
  ['ticks', '#vnl-ticks', null, 'stroke', '--tick'],
  ['mark shadow', '.symbol', null, 'filter', '--shadow'],
  ['halo centre', '.loader', '::before', 'background-image', '--halo'],
];

const norm = (v) => v.replace(/\s+/g, '').toLowerCase();

let browser;
const schemes = {};
before(async () => {
  browser = await launchBrowser();
  for (const colorScheme of ['light', 'dark']) schemes[colorScheme] = await openLoader(browser, { colorScheme });
});
after(async () => {
  for (const l of Object.values(schemes)) await close(l);
  await browser.close();
});

const readTokens = (page) => page.evaluate((names) => {
  const root = getComputedStyle(document.documentElement);
  return Object.fromEntries(names.map((n) => [n, root.getPropertyValue(n).trim()]));
}, Object.keys(TOKENS));

// Every value that must stay the same in both schemes.
const readInvariants = (page) => page.evaluate(() => {
  const rect = (el) => { const r = el.getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; };
  const els = ['main', '.brand', 'svg', 'h1', 'h1 span', '.terminal', '.progress', '.vnl-navy', '.vnl-blue', '.vnl-dot'];
  return {
    rects: els.map((s) => rect(document.querySelector(s))),
    timings: document.getAnimations().map((a) => [a.animationName, JSON.stringify(a.effect.getTiming())]),
    stops: [...document.querySelectorAll('#vnl-bg stop')].map((s) => getComputedStyle(s).stopColor),
    spark: [getComputedStyle(document.querySelector('.vnl-dot')).fill, getComputedStyle(document.querySelector('.vnl-ping')).stroke],
    fill: getComputedStyle(document.querySelector('.progress'), '::after').backgroundImage,
  };
});

describe('colour schemes', () => {
  for (const [index, scheme] of ['light', 'dark'].entries()) {
    test(`${scheme} tokens hold the scheme's values`, async () => {
      const got = await readTokens(schemes[scheme].page);
      for (const [name, values] of Object.entries(TOKENS)) {
        const want = values[index] ?? values[0];
        assert.equal(norm(got[name]), norm(want), name);
      }
    });

    test(`${scheme} colours of the page come from the tokens`, async () => {
      const rows = await schemes[scheme].page.evaluate((uses) => {
        const probe = document.createElement('i');
        document.body.append(probe);
        const out = uses.map(([what, selector, pseudo, property, token]) => {
          probe.style.color = `var(${token})`;
          return [what, getComputedStyle(document.querySelector(selector), pseudo).getPropertyValue(property),
            getComputedStyle(probe).color];
        });
        probe.remove();
        return out;
      }, USES);
      for (const [what, shown, tokenColour] of rows) {
        assert.ok(shown.includes(tokenColour), `${what}: "${shown}" does not show ${tokenColour}`);
      }
    });
  }

  test('dark scheme changes exactly the ten colour tokens', async () => {
    const light = await readTokens(schemes.light.page);
    const dark = await readTokens(schemes.dark.page);
    const changed = Object.keys(TOKENS).filter((n) => norm(light[n]) !== norm(dark[n]));
    assert.deepEqual(changed, Object.keys(TOKENS).filter((n) => TOKENS[n][1] !== null));
    assert.equal(changed.length, 10);
  });

  test('geometry, timing, tarn gradient, spark and progress fill are the same in both schemes', async () => {
    // The same moment of the timeline in both, as the mark's boxes move.
    for (const l of Object.values(schemes)) await seek(l.page, 2250);
    assert.deepEqual(await readInvariants(schemes.dark.page), await readInvariants(schemes.light.page));
  });

  test('only the fourth letter of the wordmark is blue, at weight 500', async () => {
    const marks = await schemes.light.page.evaluate(() => {
      const h1 = document.querySelector('h1');
      const span = h1.querySelector('span');
      const style = (el) => [getComputedStyle(el).color, getComputedStyle(el).fontWeight];
      return { h1: style(h1), span: style(span), ink: getComputedStyle(document.body).color };
    });
    assert.deepEqual(marks.h1, [marks.ink, '400']);
    assert.equal(marks.span[1], '500');
    assert.notEqual(marks.span[0], marks.h1[0]);
  });

  test('screenshots of both schemes at 1280 x 800', async () => {
    for (const scheme of ['light', 'dark']) {
      await seek(schemes[scheme].page, 2250);
      await screenshot(schemes[scheme].page, `loader-${scheme}-1280x800.png`);
    }
  });
});
