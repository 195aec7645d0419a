// The wordmark's face: Inter from the web-font service when it answers, a
// local fallback face when it cannot be reached.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { close, launchBrowser, openLoader } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(() => browser.close());

// The faces Chromium actually drew the element's text with.
async function facesOf(loader, selector) {
  const cdp = await loader.context.newCDPSession(loader.page);
  await cdp.send('DOM.enable');
  await cdp.send('CSS.enable');
  const { root } = await cdp.send('DOM.getDocument');
  const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
  const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
  await cdp.detach();
  return fonts;
}

describe('web font', () => {
  test('without network the page is drawn completely in a local fallback face', async () => {
    const loader = await openLoader(browser, { font: 'abort' });
    const faces = await facesOf(loader, 'h1');
    assert.ok(faces.length > 0 && faces.every((f) => !f.isCustomFont), JSON.stringify(faces));
    const drawn = await loader.page.evaluate(() => ({
      inter: document.fonts.check('60px Inter') && [...document.fonts].some((f) => f.family === 'Inter'),
      wordmark: document.querySelector('h1').getBoundingClientRect().width,
      ticks: document.querySelectorAll('.vnl-tick').length,
      terminal: document.querySelector('.terminal').getBoundingClientRect().width,
    }));
    assert.equal(drawn.inter, false);
    assert.ok(drawn.wordmark > 250, `wordmark ${drawn.wordmark} px wide`);
    assert.ok(drawn.terminal > 100);
    assert.equal(drawn.ticks, 13, 'the script ran');
    await close(loader);
  });

  test('with the service reachable the wordmark and its blue letter are drawn in the served Inter', async () => {
    const loader = await openLoader(browser, { font: 'serve' });
    for (const selector of ['h1', 'h1 span']) {
      const faces = await facesOf(loader, selector);
      assert.ok(faces.length > 0 && faces.every((f) => f.isCustomFont), `${selector}: ${JSON.stringify(faces)}`);
    }
    const loaded = await loader.page.evaluate(() =>
      [...document.fonts].filter((f) => f.family === 'Inter' && f.status === 'loaded').map((f) => f.weight));
    assert.ok(loaded.includes('400') && loaded.includes('500'), `loaded weights ${loaded}`);
    await close(loader);
  });
});
