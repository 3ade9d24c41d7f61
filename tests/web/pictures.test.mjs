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

describe('Tonight as a picture', () => {
  const play = (title, bpm, key, started, ended) => ({ title, artist: 'DJ', album: '', genre: '', bpm, key, source: 'Mixxx',
    detection: 'Mixxx current-track metadata', started, ended });
  // Four tracks: a mix, a clash, then a 20-minute gap before a track with no key.
  const night = {
    nights: [{ date: '2026-12-18', started: '2026-12-18T22:00:00Z', tracks: [
      play('First', 124, '8A', '2026-12-18T22:00:00Z', '2026-12-18T22:06:00Z'),
      play('Second', 126, '9A', '2026-12-18T22:06:00Z', '2026-12-18T22:12:00Z'),
      play('<b>Third</b>', 128, '3B', '2026-12-18T22:12:00Z', '2026-12-18T22:18:00Z'),
      play('Fourth', 0, '', '2026-12-18T22:38:00Z', '2026-12-18T22:44:00Z')] }],
    text: ''
  };

  // The picture of the night waits for a window taller than the first one.
  const tall = { width: 461, height: 900 };

  async function openTonight(page, native) {
    native.state.setList = night;
    await page.click('#setlist-toggle');
    await page.waitForSelector('#setlist-chart svg');
  }

  test('draws each track as a bar in its key along the night, the tempo as a line broken by the gap', async () => {
    for (const theme of ['dark', 'light']) {
      await withPage({ settings: { theme }, viewport: tall, handlers: (native) => ({ GetSetList: () => native.state.setList }) }, async ({ page, native }) => {
        await openTonight(page, native);
        const bars = await page.$$eval('#setlist-chart .night-bar', (nodes) => nodes.map((n) => {
          const box = n.getBBox();
          return { key: n.dataset.key, wheel: n.dataset.wheel || '', x: box.x, end: box.x + box.width, fill: getComputedStyle(n).fill };
        }));
        assert.deepEqual(bars.map((b) => b.key), ['8A', '9A', '3B', '']);
        assert.deepEqual(bars.map((b) => b.wheel), ['8', '9', '3', '']);
        for (let i = 1; i < bars.length; i += 1) assert.ok(bars[i].x >= bars[i - 1].end - 1, 'in time order, apart');
        // 44 minutes across 400 units: the 20-minute gap is about 180 units of nothing.
        assert.ok(bars[3].x - bars[2].end > 170, `the gap is ${bars[3].x - bars[2].end} units`);
        assert.notEqual(bars[0].fill, bars[2].fill, 'keys 8 and 3 differ in colour');
        // One line for the three tracks with a tempo; the keyless one after the gap has none.
        const lines = await page.$$eval('#setlist-chart .night-tempo', (nodes) => nodes.map((n) => n.points.numberOfItems));
        assert.deepEqual(lines, [6]);
        assert.deepEqual(await page.$$eval('#setlist-keypath li', (nodes) => nodes.map((n) => [n.textContent, n.dataset.kind, n.getAttribute('aria-label')])), [
          ['8A \u2192 9A', 'mix', '8A to 9A, a mix'],
          ['9A \u2192 3B', 'clash', '9A to 3B, a clash'],
          ['3B \u2192 ?', 'unknown', '3B to ?, no key to compare']]);
        await screenshot(page, `tonight-chart-${theme}`);
      });
    }
  });

  test('names a track on hover and with the arrow keys, as text', async () => {
    await withPage({ viewport: tall, handlers: (native) => ({ GetSetList: () => native.state.setList }) }, async ({ page, native }) => {
      await openTonight(page, native);
      await page.hover('#setlist-chart .night-bar[data-index="1"]');
      assert.match(await page.textContent('#setlist-chart-caption'), /DJ \u2013 Second \u00b7 126 BPM \u00b7 9A$/);
      await page.focus('#setlist-chart svg');
      await page.keyboard.press('End');
      assert.match(await page.textContent('#setlist-chart-caption'), /DJ \u2013 Fourth$/);
      await page.keyboard.press('ArrowLeft');
      assert.match(await page.textContent('#setlist-chart-caption'), /<b>Third<\/b> \u00b7 128 BPM \u00b7 3B$/);
      assert.equal(await page.locator('#setlist-panel b').count(), 0);
    });
  });
});

describe('the set list page to share', () => {
  test('opens with its chart and list, and nothing it holds leaves the file', { skip: !process.env.TUNEWRIGHT_SETLIST_FIXTURE }, async () => {
    const { execFileSync } = await import('node:child_process');
    const { mkdtempSync, writeFileSync, rmSync } = await import('node:fs');
    const { tmpdir } = await import('node:os');
    const { join } = await import('node:path');
    const { pathToFileURL } = await import('node:url');
    const home = mkdtempSync(join(tmpdir(), 'tunewright-setlist-'));
    try {
      const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data') };
      execFileSync(process.env.TUNEWRIGHT_SETLIST_FIXTURE, [join(home, 'data', 'Tunewright', 'setlist.sqlite')], { env });
      const html = execFileSync(process.env.TUNEWRIGHT_EXECUTABLE, ['setlist', '--format', 'html'], { env, encoding: 'utf8' });
      const file = join(home, 'night.html');
      writeFileSync(file, html);
      const context = await browser.newContext({ viewport: { width: 900, height: 700 } });
      const page = await context.newPage();
      const requests = [];
      const errors = [];
      page.on('request', (request) => requests.push(request.url()));
      page.on('pageerror', (error) => errors.push(error));
      page.on('dialog', (dialog) => { errors.push(new Error('a dialog opened')); dialog.dismiss(); });
      await page.goto(pathToFileURL(file).href);
      assert.deepEqual(requests, [pathToFileURL(file).href], 'only the file itself');
      assert.deepEqual(errors, []);
      assert.deepEqual(await page.$$eval('svg.chart rect', (bars) => bars.map((b) => b.dataset.key)), ['8A', '9A', '3B', '']);
      assert.equal(await page.locator('svg.chart polyline').count(), 1);
      assert.deepEqual(await page.$$eval('.path li', (moves) => moves.map((m) => m.className)), ['mix', 'clash', 'unknown']);
      const names = await page.$$eval('.tracks .name', (nodes) => nodes.map((n) => n.textContent));
      assert.deepEqual(names, ['DJ - First', 'DJ - Second', 'DJ - <img src=x onerror=alert(1)>Third', 'DJ - Fourth']);
      assert.equal(await page.locator('img').count(), 0);
      await screenshot(page, 'setlist-html');
      await context.close();
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  });
});
