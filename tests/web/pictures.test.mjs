// The night in pictures, in headless Chromium with the stand-in native side:
// the Camelot wheel's marks, its filter and its words for a screen reader;
// Tonight's chart of tempo and key over the night, and its key path.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { fixtures, launch, screenshot, withCheckedPage } from './support/harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const withPage = (options, body) => withCheckedPage(browser, options, body);

// Three picks: 8A from the model, 9A from the DJ's library, 8B from the model.
function threePicks() {
  const recs = fixtures.recommendations(3);
  recs[1].library = { location: '/music/deadmau5/Ghosts.flac', bpm: 128, key: '9A', rating: 5 };
  return fixtures.visionResult({ recommendations: recs });
}

async function openWheel(page) {
  await page.click('#wheel-toggle');
  await page.waitForSelector('#wheel-figure svg');
}

// Whether the centre of the mark ranked `rank` lies on the segment of `key`.
const markOnKey = (page, rank, key) => page.evaluate(([r, k]) => {
  const mark = document.querySelector(`#wheel-figure .wheel-mark[data-rank="${r}"] .wheel-mark-shape`);
  const box = mark.getBBox();
  const segment = document.querySelector(`#wheel-figure [data-key="${k}"]`);
  return segment.isPointInFill(new DOMPoint(box.x + box.width / 2, box.y + box.height / 2));
}, [rank, key]);

describe('the key wheel', () => {
  test('marks the key on air, lights the keys that mix, and puts each pick on its key', async () => {
    await withPage({}, async ({ page, native }) => {
      await native.emit('tunewright:track-changed', fixtures.track({ key: '8A' }));
      await native.emit('tunewright:suggestions-ready', threePicks());
      assert.equal(await page.isHidden('#wheel-panel'), true, 'folded until asked for');
      await openWheel(page);
      assert.equal(await page.locator('#wheel-figure .wheel-segment').count(), 24);
      const classesOf = (key) => page.getAttribute(`#wheel-figure [data-key="${key}"]`, 'class');
      assert.match(await classesOf('8A'), /on-air/);
      for (const key of ['7A', '9A', '8B']) assert.match(await classesOf(key), /\bmixes\b/, key);
      for (const key of ['3A', '8B'.replace('8', '2'), '10A']) assert.match(await classesOf(key), /\bfar\b/, key);
      assert.equal(await markOnKey(page, 1, '8A'), true);
      assert.equal(await markOnKey(page, 2, '9A'), true);
      assert.equal(await markOnKey(page, 3, '8B'), true);
      assert.equal(await markOnKey(page, 2, '8A'), false);
      const shapes = await page.$$eval('#wheel-figure .wheel-mark', (marks) =>
        marks.map((m) => [m.dataset.rank, m.classList.contains('library'), m.querySelector('.wheel-mark-shape').tagName]));
      assert.deepEqual(shapes.sort(), [['1', false, 'circle'], ['2', true, 'rect'], ['3', false, 'circle']]);
      assert.equal(await page.textContent('#wheel-summary'),
        'On air 8A; mixes with 7A, 9A, 8B. Suggestions: 1 in 8A, 2 in 9A (your library), 3 in 8B.');
      await screenshot(page, 'wheel-dark');
    });
  });

  test('a segment shows only its key\'s picks, by click or by keyboard, and again shows all', async () => {
    await withPage({}, async ({ page, native }) => {
      await native.emit('tunewright:track-changed', fixtures.track({ key: '8A' }));
      await native.emit('tunewright:suggestions-ready', fixtures.visionResult());
      await openWheel(page);
      const visible = () => page.$$eval('#recommendations > li', (rows) =>
        rows.filter((r) => !r.hidden).map((r) => r.querySelector('.rec-title').textContent));
      assert.equal((await visible()).length, 10);
      await page.click('#wheel-figure [data-key="8B"]');
      assert.deepEqual(await visible(), ['Cola', 'Pjanoo']);
      assert.equal(await page.getAttribute('#wheel-figure [data-key="8B"]', 'aria-pressed'), 'true');
      assert.match(await page.textContent('#wheel-summary'), /Showing only 8B\./);
      await page.focus('#wheel-figure [data-key="8A"]');
      await page.keyboard.press('Enter');
      assert.deepEqual(await visible(), ['Opus', 'Breathe']);
      await page.keyboard.press('Enter');
      assert.equal((await visible()).length, 10);
      // A key without picks is not a control; a new answer keeps no stale filter.
      assert.equal(await page.getAttribute('#wheel-figure [data-key="5B"]', 'role'), 'presentation');
      await page.click('#wheel-figure [data-key="3A"]');
      assert.deepEqual(await visible(), ['Sun & Moon']);
      await native.emit('tunewright:suggestions-ready', threePicks());
      assert.equal((await visible()).length, 3);
      await page.click('#wheel-toggle');
      assert.equal(await page.isHidden('#wheel-panel'), true);
    });
  });

  test('reads in a light theme and without a key on air', async () => {
    await withPage({ settings: { theme: 'light' } }, async ({ page, native }) => {
      const noKey = fixtures.track({ key: '' });
      await native.emit('tunewright:track-changed', noKey);
      await native.emit('tunewright:suggestions-ready', { ...threePicks(), currentTrack: noKey });
      await openWheel(page);
      assert.equal(await page.locator('#wheel-figure .on-air, #wheel-figure .far').count(), 0);
      assert.match(await page.textContent('#wheel-summary'), /^No key on air\. Suggestions: 1 in 8A/);
      const figure = await page.locator('#wheel-figure').boundingBox();
      assert.ok(figure.width >= 150, `the wheel is ${figure.width} px wide`);
      await screenshot(page, 'wheel-light');
    });
  });
});
