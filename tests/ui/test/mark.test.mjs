// The brand mark: its parts and painting order, the tick placement done by
// the page's script, and the motion timeline sampled at fixed moments.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { close, launchBrowser, openLoader, seek } from './harness.mjs';

let browser;
let loader;
before(async () => { browser = await launchBrowser(); loader = await openLoader(browser); });
after(async () => { await close(loader); await browser.close(); });

const near = (actual, expected, tolerance, what) =>
  assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual} is not ${expected} ± ${tolerance}`);

function readGeometry(page) {
  return page.evaluate(() => {
    const num = (el, name) => Number(el.getAttribute(name));
    const line = (el) => ({
      x1: num(el, 'x1'), y1: num(el, 'y1'), x2: num(el, 'x2'), y2: num(el, 'y2'),
      width: parseFloat(getComputedStyle(el).strokeWidth),
      cap: getComputedStyle(el).strokeLinecap,
      pathLength: el.getAttribute('pathLength'),
    });
    const circle = (el) => ({ cx: num(el, 'cx'), cy: num(el, 'cy'), r: num(el, 'r') });
    const svg = document.querySelector('svg.symbol');
    const gradient = document.getElementById('vnl-bg');
    const group = document.getElementById('vnl-ticks');
    return {
      viewBox: svg.getAttribute('viewBox'),
      svgDefs: [...svg.children].map((c) => c.tagName),
      defs: [...svg.querySelector('defs').children].map((c) => c.tagName),
      order: [...svg.querySelector('g.vnl-mark').children].map((c) => `${c.tagName}.${c.getAttribute('class') ?? ''}#${c.id}`),
      foundation: line(svg.querySelector('.vnl-navy')),
      tarn: line(svg.querySelector('.vnl-blue')),
      tarnStroke: svg.querySelector('.vnl-blue').getAttribute('stroke'),
      gradient: {
        units: gradient.getAttribute('gradientUnits'),
        x1: num(gradient, 'x1'), y1: num(gradient, 'y1'), x2: num(gradient, 'x2'), y2: num(gradient, 'y2'),
        stops: [...gradient.querySelectorAll('stop')].map((s) => ({
          offset: Number(s.getAttribute('offset')), color: getComputedStyle(s).stopColor })),
      },
      tickGroup: { width: parseFloat(getComputedStyle(group).strokeWidth), cap: getComputedStyle(group).strokeLinecap },
      ticks: [...group.children].map((t) => ({ tag: t.tagName, cls: t.getAttribute('class'), ...line(t) })),
      ping: { ...circle(svg.querySelector('.vnl-ping')), fill: getComputedStyle(svg.querySelector('.vnl-ping')).fill,
        width: parseFloat(getComputedStyle(svg.querySelector('.vnl-ping')).strokeWidth),
        stroke: getComputedStyle(svg.querySelector('.vnl-ping')).stroke },
      dot: { ...circle(svg.querySelector('.vnl-dot')), fill: getComputedStyle(svg.querySelector('.vnl-dot')).fill },
      box: (() => { const r = svg.getBoundingClientRect(); return { width: r.width, height: r.height }; })(),
      overflow: getComputedStyle(svg).overflow,
      filter: getComputedStyle(svg).filter,
    };
  });
}

describe('brand mark drawing', () => {
  let g;
  before(async () => { g = await readGeometry(loader.page); });

  test('is a 212 unit square drawn at 170 px, unclipped, with an 18 px drop shadow', () => {
    assert.equal(g.viewBox, '0 0 212 212');
    assert.deepEqual(g.box, { width: 170, height: 170 });
    assert.equal(g.overflow, 'visible');
    assert.equal(g.filter, 'drop-shadow(rgba(7, 27, 61, 0.1) 0px 18px 24px)');
  });

  test('paints foundation, tarn, ticks, ping ring and spark in that order after the gradient', () => {
    assert.deepEqual(g.svgDefs, ['defs', 'g']);
    assert.deepEqual(g.defs, ['linearGradient']);
    assert.deepEqual(g.order, ['line.vnl-navy#', 'line.vnl-blue#', 'g.#vnl-ticks', 'circle.vnl-ping#', 'circle.vnl-dot#']);
  });

  test('foundation descends, tarn rises across it, the foundation is wider, both round-capped with unit path length', () => {
    const { foundation: f, tarn: t } = g;
    assert.ok(f.x1 < f.x2 && f.y1 < f.y2, 'foundation runs from upper left to lower right');
    assert.ok(t.x1 < t.x2 && t.y1 > t.y2, 'tarn runs from lower left to upper right');
    assert.ok(f.width > t.width);
    for (const s of [f, t]) { assert.equal(s.cap, 'round'); assert.equal(s.pathLength, '1'); }
    // Segment intersection: each segment's ends lie on opposite sides of the other.
    const side = (a, b, p) => Math.sign((b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]));
    const F = [[f.x1, f.y1], [f.x2, f.y2]], T = [[t.x1, t.y1], [t.x2, t.y2]];
    assert.ok(side(...F, T[0]) !== side(...F, T[1]) && side(...T, F[0]) !== side(...T, F[1]), 'strokes cross');
  });

  test('the gradient runs in user space along the tarn stroke, light start to deep blue end', () => {
    const { gradient: gr, tarn: t } = g;
    assert.equal(g.tarnStroke, 'url(#vnl-bg)');
    assert.equal(gr.units, 'userSpaceOnUse');
    assert.deepEqual([gr.x1, gr.y1, gr.x2, gr.y2], [t.x1, t.y1, t.x2, t.y2]);
    assert.deepEqual(gr.stops.map((s) => s.offset), [0, 0.55, 1]);
    const rgb = (c) => c.match(/[\d.]+/g).map(Number);
    const luma = ([r, gg, b]) => 0.2126 * r + 0.7152 * gg + 0.0722 * b;
    const [first, , last] = gr.stops.map((s) => rgb(s.color));
    assert.ok(luma(first) > luma(last), 'lighter at the start');
    assert.ok(last[2] > last[0] && last[2] > last[1], 'blue at the end');
  });

  test('13 ticks sit from 14 % to 86 % of the tarn stroke, 19 units long, perpendicular and inside it', () => {
    const { tarn: t, ticks } = g;
    assert.equal(ticks.length, 13);
    assert.deepEqual(g.tickGroup, { width: 2.4, cap: 'round' });
    const d = [t.x2 - t.x1, t.y2 - t.y1];
    const L = Math.hypot(...d);
    ticks.forEach((k, i) => {
      assert.equal(k.tag, 'line');
      assert.equal(k.cls, 'vnl-tick');
      const mid = [(k.x1 + k.x2) / 2, (k.y1 + k.y2) / 2];
      const along = ((mid[0] - t.x1) * d[0] + (mid[1] - t.y1) * d[1]) / (L * L);
      const offAxis = ((mid[0] - t.x1) * d[1] - (mid[1] - t.y1) * d[0]) / L;
      const dir = [k.x2 - k.x1, k.y2 - k.y1];
      near(along, 0.14 + 0.06 * i, 1e-6, `tick ${i} position`);
      near(offAxis, 0, 1e-6, `tick ${i} centred on the axis`);
      near(Math.hypot(...dir), 19, 1e-6, `tick ${i} length`);
      near((dir[0] * d[0] + dir[1] * d[1]) / (19 * L), 0, 1e-9, `tick ${i} perpendicular`);
      assert.ok(19 + g.tickGroup.width < t.width, `tick ${i} lies inside the stroke width`);
    });
  });

  test('ping ring and spark share a centre on the tarn line just beyond its end', () => {
    const { tarn: t, ping, dot } = g;
    assert.deepEqual([ping.cx, ping.cy, ping.r], [dot.cx, dot.cy, 12.5]);
    assert.equal(dot.r, 12.5);
    assert.equal(ping.fill, 'none');
    assert.equal(ping.width, 2.5);
    assert.equal(ping.stroke, dot.fill, 'ring in the spark colour');
    const d = [t.x2 - t.x1, t.y2 - t.y1];
    const L = Math.hypot(...d);
    const rel = [dot.cx - t.x2, dot.cy - t.y2];
    near((rel[0] * d[1] - rel[1] * d[0]) / L, 0, 0.05, 'spark on the tarn line');
    const beyond = (rel[0] * d[0] + rel[1] * d[1]) / L;
    assert.ok(beyond > t.width / 2 + dot.r, 'clear of the round cap');
    assert.ok(beyond < t.width / 2 + dot.r + 12, 'close to the end');
  });

  test('the artwork is centred in its square and stays inside it while the ring ripples', () => {
    const { foundation: f, tarn: t, dot } = g;
    const box = [Infinity, Infinity, -Infinity, -Infinity];
    const add = (x, y, r) => {
      box[0] = Math.min(box[0], x - r); box[1] = Math.min(box[1], y - r);
      box[2] = Math.max(box[2], x + r); box[3] = Math.max(box[3], y + r);
    };
    for (const s of [f, t]) { add(s.x1, s.y1, s.width / 2); add(s.x2, s.y2, s.width / 2); }
    add(dot.cx, dot.cy, dot.r);
    near((box[0] + box[2]) / 2, 106, 3, 'horizontal centre');
    near((box[1] + box[3]) / 2, 106, 3, 'vertical centre');
    const ring = dot.r * 2.4 + 2.5 * 2.4 / 2;
    assert.ok(dot.cx + ring <= 212 && dot.cy - ring >= 0, 'largest ring within the square');
  });

  test('each tick gets its fade-in and wave delays from its index', async () => {
    const delays = await loader.page.evaluate(() => [...document.querySelectorAll('.vnl-tick')].map((t) =>
      t.getAnimations().map((a) => [a.animationName, a.effect.getTiming().delay])));
    delays.forEach((anims, i) => {
      assert.deepEqual(anims.map(([n]) => n), ['vnl-fade', 'vnl-tickwave']);
      near(anims[0][1], 820 + 30 * i, 1e-9, `tick ${i} fade delay`);
      near(anims[1][1], 1700 + 120 * i, 1e-9, `tick ${i} wave delay`);
    });
  });
});

// [target, selector, pseudo element, name, duration, timing function, delay, repeats, fill]
const ANIMATIONS = [
  ['halo', 'main', '::before', 'ambient', '3.6s', 'ease-in-out', '0s', 'infinite', 'none'],
  ['foundation', '.vnl-navy', null, 'vnl-draw', '0.6s', 'cubic-bezier(0.33, 1, 0.68, 1)', '0.1s', '1', 'forwards'],
  ['tarn', '.vnl-blue', null, 'vnl-draw', '0.6s', 'cubic-bezier(0.33, 1, 0.68, 1)', '0.4s', '1', 'forwards'],
  ['first tick', '.vnl-tick', null, 'vnl-fade, vnl-tickwave', '0.25s, 1.56s', 'ease-out, linear', '0.82s, 1.7s',
    '1, infinite', 'forwards, none'],
  ['spark', '.vnl-dot', null, 'vnl-pop, vnl-dotpulse', '0.4s, 2.6s', 'cubic-bezier(0.34, 1.56, 0.64, 1), ease-in-out',
    '1s, 1.8s', '1, infinite', 'forwards, none'],
  ['ping ring', '.vnl-ping', null, 'vnl-pingwave', '2.6s', 'ease-out', '1.8s', 'infinite', 'none'],
  ['mark group', '.vnl-mark', null, 'vnl-breathe-mark', '3.2s', 'ease-in-out', '1.6s', 'infinite', 'none'],
  ['progress fill', '.progress', '::after', 'progress', '3.6s', 'cubic-bezier(0.65, 0, 0.18, 1)', '0s', 'infinite', 'none'],
  ['cursor', '.terminal', '::after', 'cursor', '0.75s', 'steps(1)', '0s', 'infinite', 'none'],
];

describe('animation settings', () => {
  for (const [target, selector, pseudo, ...want] of ANIMATIONS) {
    test(`${target} runs ${want[0]}`, async () => {
      const got = await loader.page.evaluate(([sel, p]) => {
        const c = getComputedStyle(document.querySelector(sel), p);
        return [c.animationName, c.animationDuration, c.animationTimingFunction, c.animationDelay,
          c.animationIterationCount, c.animationFillMode];
      }, [selector, pseudo]);
      assert.deepEqual(got, want);
    });
  }

  test('no other part of the page moves', async () => {
    const animated = await loader.page.evaluate(() => [...document.querySelectorAll('*')]
      .flatMap((el) => [null, '::before', '::after'].map((p) => [el, p]))
      .filter(([el, p]) => getComputedStyle(el, p).animationName !== 'none')
      .map(([el, p]) => `${el.getAttribute('class')}${p ?? ''}`));
    assert.deepEqual([...new Set(animated)].sort(),
      ['loader::before', 'progress::after', 'terminal::after', 'vnl-blue', 'vnl-dot', 'vnl-mark', 'vnl-navy', 'vnl-ping', 'vnl-tick'].sort());
  });
});

// One frozen moment of the timeline: what each part shows `ms` after start.
async function stateAt(page, ms) {
  await seek(page, ms);
  return page.evaluate(() => {
    const q = (s) => document.querySelector(s);
    const css = (el, pseudo) => getComputedStyle(el, pseudo ?? null);
    const scale = (transform) => {
      if (transform === 'none') return [1, 1];
      const m = transform.match(/matrix\(([^)]+)\)/)[1].split(',').map(Number);
      return [m[0], m[3]];
    };
    const dot = q('.vnl-dot');
    const dotBox = dot.getBoundingClientRect();
    const f = q('.vnl-navy');
    const mid = new DOMPoint((+f.getAttribute('x1') + +f.getAttribute('x2')) / 2, (+f.getAttribute('y1') + +f.getAttribute('y2')) / 2)
      .matrixTransform(f.getScreenCTM());
    return {
      foundation: parseFloat(css(f).strokeDashoffset),
      foundationArray: parseFloat(css(f).strokeDasharray),
      tarn: parseFloat(css(q('.vnl-blue')).strokeDashoffset),
      tarnArray: parseFloat(css(q('.vnl-blue')).strokeDasharray),
      ticks: [...document.querySelectorAll('.vnl-tick')].map((t) => Number(css(t).opacity)),
      dot: { opacity: Number(css(dot).opacity), scale: scale(css(dot).transform)[0],
        centre: [dotBox.x + dotBox.width / 2, dotBox.y + dotBox.height / 2] },
      ping: { opacity: Number(css(q('.vnl-ping')).opacity), scale: scale(css(q('.vnl-ping')).transform)[0] },
      mark: { scale: scale(css(q('.vnl-mark')).transform)[0], pivot: [mid.x, mid.y] },
      halo: { opacity: Number(css(q('.loader'), '::before').opacity), scale: scale(css(q('.loader'), '::before').transform)[0] },
      progress: scale(css(q('.progress'), '::after').transform)[0],
      cursor: Number(css(q('.terminal'), '::after').opacity),
    };
  });
}

describe('motion timeline', () => {
  const waveAt = (i) => 1700 + 3 * 1560 + 120 * i + 0.12 * 1560; // 12 % into a later wave cycle

  const cases = [
    ['at start nothing of the mark is drawn; halo small, bar empty, cursor lit', 0, (s) => {
      assert.deepEqual([s.foundation, s.tarn, s.foundationArray, s.tarnArray], [1, 1, 1, 1]);
      assert.ok(s.ticks.every((o) => o === 0));
      assert.deepEqual([s.dot.opacity, s.dot.scale, s.ping.opacity], [0, 0, 0]);
      assert.deepEqual([s.halo.scale, s.halo.opacity, s.progress, s.cursor, s.mark.scale], [0.92, 0.58, 0, 1, 1]);
    }],
    ['foundation waits for 0.1 s', 90, (s) => assert.equal(s.foundation, 1)],
    ['cursor is still lit just before half its cycle', 367, (s) => assert.equal(s.cursor, 1)],
    ['cursor is dark in the second half of its cycle', 380, (s) => assert.equal(s.cursor, 0)],
    ['progress is empty at 8 % of its cycle', 288, (s) => assert.equal(s.progress, 0)],
    ['foundation is drawn at 0.7 s while the tarn is half way', 700, (s) => {
      assert.equal(s.foundation, 0);
      assert.ok(s.tarn > 0 && s.tarn < 1);
    }],
    ['tarn is drawn at 1.0 s; first tick fading in, last not yet', 1000, (s) => {
      assert.equal(s.tarn, 0);
      assert.ok(s.ticks[0] > 0 && s.ticks[0] < 1);
      assert.equal(s.ticks[12], 0);
    }],
    ['ticks are in one by one, 0.03 s apart', 1090, (s) => {
      for (let i = 1; i < 13; i++) assert.ok(s.ticks[i] <= s.ticks[i - 1], `tick ${i} not ahead of tick ${i - 1}`);
      assert.equal(s.ticks[0], 1);
    }],
    ['the spark overshoots while popping in', 1260, (s) => assert.ok(s.dot.scale > 1.01 && s.dot.opacity === 1)],
    ['the spark is full size at 1.4 s while the last tick still fades in', 1400, (s) => {
      assert.deepEqual([s.dot.opacity, s.dot.scale], [1, 1]);
      assert.ok(s.ticks[12] > 0 && s.ticks[12] < 1);
    }],
    ['all ticks are shown by 1.43 s and stay until their wave starts', 1430, (s) =>
      assert.ok(s.ticks.every((o) => o === 1))],
    ['halo is largest and brightest at 52 % of its cycle', 0.52 * 3600, (s) =>
      assert.deepEqual([s.halo.scale, s.halo.opacity], [1.08, 1])],
    ['ping ring starts at half opacity at 1.8 s', 1800, (s) => assert.deepEqual([s.ping.opacity, s.ping.scale], [0.5, 1])],
    ['ping ring has faded out at full spread by 70 % of its cycle', 1800 + 0.7 * 2600, (s) =>
      assert.deepEqual([s.ping.opacity, s.ping.scale], [0, 2.4])],
    ['spark is largest half way through its pulse', 1800 + 1300, (s) => near(s.dot.scale, 1.18, 1e-6, 'pulse')],
    ['mark group is largest half way through its breath', 1600 + 1600, (s) => near(s.mark.scale, 1.025, 1e-6, 'breath')],
    ['progress bar at 73 % and 86 % of its cycle', 0.73 * 3600, (s) => near(s.progress, 0.88, 1e-6, 'fill')],
    ['progress bar full at 86 % of its cycle', 0.86 * 3600, (s) => near(s.progress, 1, 1e-6, 'fill')],
    ...[0, 6, 12].map((i) => [`the wave is brightest at tick ${i} at its moment`, waveAt(i), (s) => {
      assert.equal(s.ticks[i], 1);
      assert.equal(Math.max(...s.ticks), 1);
      assert.deepEqual(s.ticks.filter((o) => o === 1).length, 1, 'one tick at full brightness');
      assert.ok(s.ticks.every((o) => o >= 0.5));
    }]),
  ];

  for (const [name, ms, check] of cases) {
    test(`${name} (${Math.round(ms)} ms)`, async () => check(await stateAt(loader.page, ms)));
  }

  test('the mark breathes about the foundation midpoint and the spark grows about its own centre', async () => {
    const rest = await stateAt(loader.page, 1400);
    const breath = await stateAt(loader.page, 3100);
    for (const k of [0, 1]) near(breath.mark.pivot[k], rest.mark.pivot[k], 0.01, 'pivot fixed');
    const popping = await stateAt(loader.page, 1100);
    for (const k of [0, 1]) near(popping.dot.centre[k], rest.dot.centre[k], 0.01, 'spark centre fixed');
  });
});
