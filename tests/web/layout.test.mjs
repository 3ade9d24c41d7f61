// The main view laid out in the real browser from the smallest window to a
// 4K screen, and the bubble: every figure whole and apart, texts that can be
// read whole, and the page's state kept right when tracks come and go.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { fixtures, launch, screenshot, withCheckedPage } from './support/harness.mjs';
import { figureProblems } from './support/figures.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const withPage = (options, body) => withCheckedPage(browser, options, body);

const LONG_TITLE = 'Ghosts \u2019n\u2019 Stuff (feat. Rob Swire) [Nero Remix \u2013 Extended Version]';
const onAir = fixtures.track({
  song: 'Strobe (Club Edit) [Extended Mix]', artist: 'deadmau5',
  other: 'tunewright-analyzer audio analysis; average loudness -8.1 LUFS, measured from 15 seconds of the playing audio'
});
function tenPicks() {
  const result = fixtures.visionResult({ currentTrack: onAir });
  result.recommendations[1].song = LONG_TITLE;
  return result;
}

// Every figure's box, and what is wrong with the view: a figure cut by its own
// box or by the box it belongs to, two figures of one card or row on top of
// each other, "On air" on two lines.
const inspect = () => {
  const box = (n) => n.getBoundingClientRect();
  const inside = (a, b) => a.left >= b.left - 0.5 && a.right <= b.right + 0.5 && a.top >= b.top - 0.5 && a.bottom <= b.bottom + 0.5;
  const meet = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5 &&
    Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5;
  const cut = (n) => n.scrollWidth > n.clientWidth + 1 || n.scrollHeight > n.clientHeight + 1;
  const problems = [];
  const list = document.getElementById('recommendations');
  const rows = [...list.children];
  const shown = rows.filter((row) => inside(box(row), box(list)));
  const groups = [
    ['now playing', document.getElementById('now-playing'), ['#np-status', '.np-text', '#np-bpm-fact', '#np-key-fact']],
    ...shown.map((row, i) => [`row ${rows.indexOf(row) + 1}`, row,
      ['.rec-rank', '.rec-title-cell', '.rec-bpm', '.rec-key', '.rec-artist', '.rec-score', '.rec-delta']]),
    ['status bar', document.querySelector('.statusbar'), ['#status-provider', '#status-essentia']]
  ];
  for (const [where, container, selectors] of groups) {
    const parts = selectors.map((s) => [s, container.querySelector(s)]).filter(([, n]) => n && n.getClientRects().length);
    parts.forEach(([s, n], i) => {
      if (!inside(box(n), box(container))) problems.push(`${where}: ${s} sticks out`);
      parts.slice(i + 1).forEach(([t, m]) => { if (meet(box(n), box(m))) problems.push(`${where}: ${s} and ${t} overlap`); });
    });
  }
  const figures = ['#np-status', '#np-bpm', '#np-key', '.fact-label', '#suggest-label', '#status-provider .status-text',
    '#status-essentia .status-text', ...shown.flatMap((row) => {
      const n = rows.indexOf(row) + 1;
      return ['.rec-rank', '.rec-bpm', '.rec-key', '.score-value', '.rec-delta'].map((s) => `.rec:nth-child(${n}) ${s}`);
    })];
  for (const selector of figures) {
    for (const n of document.querySelectorAll(selector)) if (n.getClientRects().length && cut(n)) problems.push(`${selector} is cut`);
  }
  const status = document.getElementById('np-status');
  if (box(status).height > parseFloat(getComputedStyle(status).lineHeight || '0') * 1.5 || status.getClientRects().length > 1) {
    problems.push('"On air" wraps');
  }
  if (document.documentElement.scrollWidth > window.innerWidth) problems.push('the page scrolls sideways');
  const title = document.querySelector('.rec:first-child .rec-title');
  return {
    problems,
    shownRows: shown.length,
    topPickOpen: rows[0].classList.contains('expanded'),
    // How far the figures sit from the title, and how tall a line of a title is (the top pick's is one line).
    npFactsFromTitle: box(document.getElementById('np-bpm-fact')).left - box(document.getElementById('np-title')).left,
    recBpmFromTitle: box(document.querySelector('.rec:first-child .rec-bpm')).left - box(title).left,
    titleLine: box(title).height,
    brandLeft: box(document.querySelector('.brand')).left
  };
};

describe('main view at every size', () => {
  const sizes = [
    { width: 376, height: 495, rows: 2 }, // the window's minimum
    { width: 461, height: 592, rows: 3 }, // its first size
    { width: 1920, height: 1080, rows: 6 }
  ];
  for (const { width, height, rows } of sizes) {
    test(`${width}×${height}: every figure whole and apart, ${rows} or more whole suggestions`, async () => {
      await withPage({ viewport: { width, height } }, async ({ page, native }) => {
        await native.emit('tunewright:track-changed', onAir);
        await native.emit('tunewright:suggestions-ready', tenPicks());
        await native.run(`document.documentElement.style.setProperty('--macos-titlebar-inset', '0.0px');`);
        const view = await page.evaluate(inspect);
        await screenshot(page, `layout-${width}x${height}`);
        assert.deepEqual(view.problems, []);
        assert.ok(view.shownRows >= rows, `${view.shownRows} whole suggestions`);
        assert.ok(view.brandLeft < 30, `the name ${view.brandLeft} px in: no room kept for window buttons the content does not have`);
        if (height < 700) assert.equal(view.topPickOpen, false, 'the top pick leaves room for the others');
        if (width >= 1920) {
          assert.ok(view.npFactsFromTitle < 900, `BPM and key ${view.npFactsFromTitle} px from the title`);
          assert.ok(view.recBpmFromTitle < 700, `a suggestion's BPM ${view.recBpmFromTitle} px from its title`);
          assert.ok(view.titleLine >= 30, `titles ${view.titleLine} px a line`);
        }
      });
    });
  }

  test('long titles can be read whole: the tooltip holds what the lines cut', async () => {
    await withPage({ viewport: { width: 376, height: 495 } }, async ({ page, native }) => {
      await native.emit('tunewright:track-changed', onAir);
      await native.emit('tunewright:suggestions-ready', tenPicks());
      for (const [selector, whole] of [['#np-title', onAir.song], ['#np-seen', onAir.other],
        ['.rec:nth-child(2) .rec-title', LONG_TITLE]]) {
        const [shown, tooltip, cut] = await page.locator(selector).evaluate((n) =>
          [n.textContent, n.title, n.scrollWidth > n.clientWidth + 1 || n.scrollHeight > n.clientHeight + 1]);
        assert.equal(shown, whole);
        if (cut) assert.equal(tooltip, whole, `${selector} is cut and its tooltip says it whole`);
      }
    });
  });

  test('the one-line notes can be read whole too: the analysis notice, the source, a player\'s name in Tonight', async () => {
    const notice = 'Tempo and key from the audio: 174.5 BPM, 12A, from 15 seconds of the default output\u2019s monitor, average loudness -8.1 LUFS';
    const source = 'Audacious, named by its sound + OpenAI-compatible server';
    const night = [{ title: LONG_TITLE, artist: 'Above & Beyond', album: '', genre: '', bpm: 174.5, key: '12A',
      source: 'VLC media player, with a long name', detection: '', started: '2026-12-18T22:00:00Z', ended: null }];
    const handlers = () => ({ GetSetList: () => ({ nights: [{ date: '2026-12-18', started: '2026-12-18T22:00:00Z', tracks: night }], text: '' }) });
    await withPage({ viewport: { width: 376, height: 561 }, handlers }, async ({ page, native }) => {
      await native.emit('tunewright:track-changed', onAir);
      await native.emit('tunewright:suggestions-ready', { ...tenPicks(), notice, source });
      await page.click('#setlist-toggle');
      await page.waitForFunction(() => document.querySelectorAll('#setlist-tracks li').length === 1);
      for (const [selector, whole] of [['#notice', notice], ['#source-label', source],
        ['.setlist-name', `Above & Beyond \u2013 ${LONG_TITLE}`], ['.setlist-source', night[0].source]]) {
        const [shown, tooltip, cut] = await page.locator(selector).evaluate((n) =>
          [n.textContent, n.title, n.getClientRects().length > 0 && n.scrollWidth > n.clientWidth + 1]);
        assert.equal(shown, whole);
        assert.ok(cut, `${selector} is cut in the smallest window`);
        assert.equal(tooltip, whole, `${selector}'s tooltip says it whole`);
      }
    });
  });

  test('Tonight opened keeps room for Next up, and its scrollbar beside its columns', async () => {
    const tracks = Array.from({ length: 24 }, (_, i) => ({
      title: `Set Track ${i + 1}`, artist: 'Artist', album: '', genre: '', bpm: 124, key: '8A', source: 'Mixxx',
      detection: '', started: '2026-12-18T22:00:00Z', ended: null
    }));
    const handlers = () => ({ GetSetList: () => ({ nights: [{ date: '2026-12-18', started: '2026-12-18T22:00:00Z', tracks }], text: '' }) });
    await withPage({ handlers }, async ({ page, native }) => {
      await native.emit('tunewright:track-changed', onAir);
      await native.emit('tunewright:suggestions-ready', tenPicks());
      const before = (await page.evaluate(inspect)).shownRows;
      await page.click('#setlist-toggle');
      await page.waitForFunction(() => document.querySelectorAll('#setlist-tracks li').length === 24);
      const view = await page.evaluate(inspect);
      await screenshot(page, 'layout-tonight-open');
      assert.ok(view.shownRows >= 2 && view.shownRows >= before - 1, `${before} whole suggestions, ${view.shownRows} with Tonight open`);
      const facts = await page.evaluate(() => {
        const list = document.getElementById('setlist-tracks');
        const edge = list.getBoundingClientRect().left + list.clientLeft + list.clientWidth;
        return { scrolls: list.scrollHeight > list.clientHeight, right: Math.max(...[...list.querySelectorAll('.setlist-facts')].map((n) => n.getBoundingClientRect().right)), edge };
      });
      assert.ok(facts.scrolls, 'the list scrolls inside the panel');
      assert.ok(facts.right <= facts.edge + 0.5, `the facts end at ${facts.right}, the scrollbar begins at ${facts.edge}`);
    });
  });
});

// The widest figures the page can be given, beside the longest texts.
const WIDEST = {
  track: fixtures.track({
    song: LONG_TITLE, artist: 'Above & Beyond pres. OceanLab feat. Justine Suissa',
    album: 'Anjunabeats Volume Seventeen (Continuous Mix, Deluxe Edition)', genre: 'Liquid Drum & Bass',
    bpm: 174.5, key: '12A', other: 'Tempo and key from your Mixxx library'
  }),
  picks: [[174.5, '12A', 100], [199.5, '10B', 99], [87.3, '11B', 100], [128, '10B', 7], [100, '1A', 64], [174.5, '12B', 100]]
};
const WIDEST_B = { ...WIDEST, track: { ...WIDEST.track, bpm: 128, key: '10B', other: 'Tempo and key from the audio' } };
function widestResult(track, picks) {
  const recommendations = fixtures.recommendations(10).map((rec, i) => {
    const [bpm, key, score] = picks[i % picks.length];
    return {
      ...rec, song: i % 2 ? LONG_TITLE : 'W', artist: 'Above & Beyond pres. OceanLab feat. Justine Suissa', bpm, key,
      compatibilityScore: score, library: i % 3 === 2 ? null : { location: '/music/Long.flac', bpm, key, rating: 5 }
    };
  });
  return fixtures.visionResult({ currentTrack: track, recommendations });
}
const PAGE_FIGURES = [
  { name: 'card', container: '#now-playing', figures: ['#np-bpm', '#np-key', '.fact-label', '#np-status'],
    boxes: ['.fact', '.np-cover', '.live-dot'] },
  { name: 'row', container: '.rec', within: '.recs',
    figures: ['.rec-rank', '.rec-bpm', '.rec-key', '.score-value', '.rec-delta', '.rec-facts', '.rec-library'],
    boxes: ['.rec-key', '.rec-library-mark', '.score-track'] },
  { name: 'Tonight', container: '.setlist-row', within: '.setlist-tracks', figures: ['.setlist-time', '.setlist-figures'] }
];
// The smallest window at every height where the page changes its layout
// (short windows, the opened top pick), then each side of every width where it
// does (a second column of rows, larger type), up to a 4K screen.
const SIZES = [[376, 495], [376, 560], [376, 561], [376, 640], [376, 641], [376, 759], [376, 760], [376, 1440],
  [400, 600], [461, 592], [520, 700], [640, 495], [640, 760], [871, 641], [872, 641], [872, 495], [1024, 768],
  [1279, 800], [1280, 799], [1280, 800], [1499, 950], [1500, 949], [1500, 950], [1920, 1080], [2560, 1440], [3840, 2160]];

describe('figures whole and apart at every window size', () => {
  test('the card, the suggestions and Tonight, from the smallest window up', async () => {
    const tonight = Array.from({ length: 6 }, (_, i) => ({
      title: LONG_TITLE, artist: 'Above & Beyond', album: '', genre: '', bpm: [174.5, 128, 99.5][i % 3],
      key: ['12A', '10B', ''][i % 3], source: 'VLC media player, with a long name', detection: '', started: '2026-12-18T22:00:00Z', ended: null
    }));
    const handlers = () => ({ GetSetList: () => ({ nights: [{ date: '2026-12-18', started: '2026-12-18T22:00:00Z', tracks: tonight }], text: '' }) });
    await withPage({ viewport: { width: 376, height: 495 }, handlers }, async ({ page, native }) => {
      const faults = [];
      for (const [widest, open] of [[WIDEST, false], [WIDEST_B, true]]) {
        await native.emit('tunewright:track-changed', widest.track);
        if (open) {
          await page.click('#setlist-toggle');
          await page.waitForFunction(() => document.querySelectorAll('#setlist-tracks li').length === 6);
        }
        for (const [width, height] of SIZES) {
          await page.setViewportSize({ width, height });
          // Laid out as they come at this size (the top pick opens in a tall window).
          await native.emit('tunewright:suggestions-ready', widestResult(widest.track, widest.picks));
          faults.push(...(await page.evaluate(figureProblems, open ? PAGE_FIGURES : PAGE_FIGURES.slice(0, 2))).map((p) => `${width}×${height}${open ? ', Tonight open' : ''}: ${p}`));
        }
      }
      await page.setViewportSize({ width: 376, height: 495 });
      await screenshot(page, 'figures-smallest');
      assert.deepEqual(faults, []);
    });
  });

  test('the bubble: the widest tempo and key inside its round face', async () => {
    await withPage({ viewport: { width: 82, height: 82 } }, async ({ page, native }) => {
      await native.emit('tunewright:compact-mode', true);
      const faults = [];
      for (const [bpm, key] of [[174.5, '12A'], [199.5, '10B'], [128, '12B'], [0, '11B'], [87.5, '']]) {
        await native.emit('tunewright:track-changed', { ...WIDEST.track, bpm, key });
        const bubble = [{ name: 'bubble', container: '.bubble-face', round: true, figures: ['#bubble-key', '#bubble-bpm'] }];
        faults.push(...(await page.evaluate(figureProblems, bubble)).map((p) => `${bpm} ${key}: ${p}`));
      }
      assert.deepEqual(faults, []);
    });
  });
});

describe('tracks coming and going', () => {
  test('the genre and album line follows the track', async () => {
    await withPage({}, async ({ page, native }) => {
      const line = () => page.locator('#np-meta').evaluate((n) => (n.getClientRects().length ? n.textContent : null));
      await native.emit('tunewright:track-changed', fixtures.track());
      assert.equal(await line(), 'Progressive HouseFor Lack of a Better Name');
      await native.emit('tunewright:track-changed', fixtures.track({ song: 'Bare', genre: '', album: '' }));
      assert.equal(await line(), null);
      await native.emit('tunewright:track-changed', fixtures.track({ song: 'Back', genre: 'Techno', album: '' }));
      assert.equal(await line(), 'Techno');
    });
  });

  test('an error about the track goes once a track comes on air; others stay', async () => {
    const handlers = () => ({ SaveSettings: () => { throw new Error('Permission denied'); } });
    await withPage({ handlers }, async ({ page, native }) => {
      await native.emit('tunewright:analysis-error', 'No active media session found');
      await page.click('#btn-settings');
      await page.click('#btn-settings-save');
      await page.waitForFunction(() => document.querySelectorAll('#alerts .alert').length === 2);
      await native.emit('tunewright:track-changed', fixtures.track());
      assert.deepEqual(await page.locator('#alerts .alert-text').allTextContents(), ['Permission denied']);
    });
  });

  test('the same track seen again keeps its suggestions as its own', async () => {
    await withPage({}, async ({ page, native }) => {
      const drive = fixtures.track({ song: 'Midnight Drive', artist: 'Bench Artist' });
      await native.emit('tunewright:track-changed', drive);
      await native.emit('tunewright:suggestions-ready', fixtures.visionResult({ currentTrack: drive }));
      await native.emit('tunewright:track-stopped', null);
      assert.match(await page.locator('#notice').textContent(), /^For the previous track, Midnight Drive\./);
      await page.setViewportSize({ width: 376, height: 495 });
      assert.ok(await page.isVisible('#notice'), 'said also in the smallest window');
      await page.setViewportSize({ width: 461, height: 592 });
      await native.emit('tunewright:track-changed', { ...drive, song: ' midnight drive ' });
      assert.doesNotMatch(await page.locator('#notice').textContent(), /previous track/);
      assert.equal(await page.locator('#recommendations.stale').count(), 0);
      await native.emit('tunewright:track-changed', fixtures.track({ song: 'Another One' }));
      assert.match(await page.locator('#notice').textContent(), /^For the previous track, Midnight Drive\./);
    });
  });
});
