// What the page offers beyond a mouse and good eyes, in the real browser:
// contrast measured from the rendered colours, the Tab order both ways and a
// visible focus, and the names the accessibility tree gives the figures.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { fixtures, launch, withCheckedPage } from './support/harness.mjs';
import { hueOf, measureChips } from './support/colour.mjs';

const THEMES = ['light', 'dark', 'red-light', 'red', 'orange-light', 'orange'];
const MONO = new Set(['red', 'orange']); // night-vision themes keep to one colour
const KEYS = Array.from({ length: 12 }, (_, i) => [`${i + 1}A`, `${i + 1}B`]).flat();

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const withPage = (options, body) => withCheckedPage(browser, options, body);

const pick = (key, i) => ({
  song: `Pick ${key}`, artist: `Artist ${i + 1}`, album: '', bpm: 126, key, genre: 'House', energy: 70,
  compatibilityScore: 90 - i, explanation: 'Fits.', library: null
});

describe('key chips', () => {
  // Every wheel number on air, and every number at the top of the list both as
  // a mix and as a clash, with all 24 keys below it.
  const renders = Array.from({ length: 24 }, (_, r) => {
    const current = (r % 12) + 1;
    const top = r < 12 ? current : ((current + 5) % 12) + 1;
    return { current: `${current}A`, keys: [`${top}A`, ...KEYS] };
  });

  for (const theme of THEMES) {
    test(`${theme}: every chip's text reads at 4.5:1 and every clash outline at 3:1`, async () => {
      await withPage({ settings: { theme }, viewport: { width: 1400, height: 1000 } }, async ({ page, native }) => {
        const failures = new Set();
        const fills = new Map();
        let measured = 0;
        for (const { current, keys } of renders) {
          await native.emit('tunewright:suggestions-ready', fixtures.visionResult({
            currentTrack: fixtures.track({ key: current }), recommendations: keys.map(pick)
          }));
          const chips = await page.evaluate(measureChips);
          assert.equal(chips.length, keys.length + 3, 'the chip on air, one a row, two in the legend');
          for (const chip of chips) {
            measured += 1;
            if (chip.dimmed) failures.add(`${chip.label} is dimmed`);
            if (chip.text < 4.5) failures.add(`${chip.label}: text ${chip.text.toFixed(2)}`);
            if (chip.line !== null && chip.line < 3) failures.add(`${chip.label}: outline ${chip.line.toFixed(2)}`);
            if (chip.filled) fills.set(chip.wheel, chip.fill);
          }
        }
        assert.deepEqual([...failures], []);
        assert.ok(measured > 600);
        assert.equal(fills.size, 12, 'every wheel number was seen filled');
        if (!MONO.has(theme)) {
          // Neighbours on the wheel are told apart by hue, and the hues go round it.
          const hues = [...fills.keys()].sort((a, b) => a - b).map((n) => hueOf(fills.get(n)));
          hues.forEach((h, i) => {
            const next = hues[(i + 1) % 12];
            const step = (h - next + 360) % 360;
            assert.ok(step >= 15 && step <= 45, `${theme}: keys ${i + 1} and ${((i + 1) % 12) + 1} hues ${h.toFixed(0)} and ${next.toFixed(0)}`);
          });
        }
      });
    });
  }

  test('the legend draws its chips as the list does', async () => {
    for (const theme of ['light', 'dark']) {
      await withPage({ settings: { theme } }, async ({ page, native }) => {
        await native.emit('tunewright:suggestions-ready', fixtures.visionResult({
          currentTrack: fixtures.track({ key: '8A' }), recommendations: ['9A', '8A', '3B'].map(pick)
        }));
        const look = (selector) => page.locator(selector).evaluate((n) => {
          const s = getComputedStyle(n);
          return [s.backgroundColor, s.color, s.borderTopColor, s.borderTopStyle];
        });
        assert.deepEqual(await look('#key-legend [data-fit="mixes"]'), await look('.rec:nth-child(2) .rec-key'), '8A mixes');
        assert.deepEqual(await look('#key-legend [data-fit="clashes"]'), await look('.rec:nth-child(3) .rec-key'), '3B clashes');
      });
    }
  });
});

describe('keyboard', () => {
  const night = {
    nights: [{
      date: '2026-12-18', started: '2026-12-18T22:00:00Z', tracks: [
        { title: 'Strobe', artist: 'deadmau5', album: '', genre: '', bpm: 128, key: '8A', source: 'Mixxx',
          detection: '', started: '2026-12-18T22:00:00Z', ended: null }]
    }],
    text: 'Set list\n'
  };
  // Where the focus is, in words a test can compare.
  const focused = (page) => page.evaluate(() => {
    const n = document.activeElement;
    if (!n || n === document.body) return 'body';
    if (n.classList.contains('rec')) return 'rec ' + n.querySelector('.rec-rank').textContent;
    return n.id || n.tagName;
  });
  const MAIN = ['btn-compact', 'btn-about', 'btn-settings', 'wheel-toggle', 'rec 1', 'rec 2', 'rec 3', 'setlist-toggle',
    'btn-setlist-copy', 'setlist-tracks', 'btn-suggest'];

  async function mainView(native, page) {
    native.state.setList = night;
    await native.emit('tunewright:suggestions-ready', fixtures.visionResult({ recommendations: fixtures.recommendations(3) }));
    await page.click('#setlist-toggle');
    await page.waitForSelector('#btn-setlist-copy:not([disabled])');
  }

  // Starting on the last control: Tab round the whole page back to it, then
  // Shift+Tab round again the other way.
  async function roundTrip(page, order) {
    await page.focus('#' + order[order.length - 1]);
    const forward = [];
    for (let i = 0; i < order.length; i += 1) {
      await page.keyboard.press('Tab');
      forward.push(await focused(page));
    }
    assert.deepEqual(forward, order, 'Tab');
    const back = [];
    for (let i = 0; i < order.length; i += 1) {
      await page.keyboard.press('Shift+Tab');
      back.push(await focused(page));
    }
    assert.deepEqual(back, [...order.slice(0, -1)].reverse().concat(order.slice(-1)), 'Shift+Tab');
  }

  test('Tab reaches every control in reading order and wraps; Shift+Tab goes the same way back', async () => {
    await withPage({}, async ({ page, native }) => {
      await mainView(native, page);
      await roundTrip(page, MAIN);
    });
  });

  test('the settings form is one stop a control, a radio group one stop, both ways', async () => {
    await withPage({}, async ({ page }) => {
      await page.click('#btn-settings');
      await roundTrip(page, ['btn-back', 'btn-compact', 'btn-about', 'btn-settings', 'set-provider', 'set-model', 'set-openai',
        'set-tinker', 'INPUT', 'set-tolerance', 'set-auto', 'set-library', 'set-listen', 'set-listen-folders', 'set-listen-input', 'set-audio-analysis', 'set-server', 'set-port', 'set-textfile', 'set-textpath',
        'set-template', 'set-notify-track', 'set-notify-suggestions', 'set-autostart', 'INPUT',
        'btn-settings-cancel', 'btn-settings-save']);
    });
  });

  test('the focus is drawn, apart from accent borders, also on the first Tab after a click', async () => {
    for (const theme of THEMES) {
      await withPage({ settings: { theme } }, async ({ page, native }) => {
        await mainView(native, page);
        await page.click('#np-title');
        await page.keyboard.press('Tab');
        assert.equal(await focused(page), 'wheel-toggle', 'the next control after the click');
        assert.equal(await page.evaluate(() => document.activeElement.matches(':focus-visible')), true, theme);
        await page.keyboard.press('Tab');
        assert.equal(await focused(page), 'rec 1');
        const ring = await page.evaluate(() => {
          const n = document.activeElement;
          const s = getComputedStyle(n);
          return { visible: n.matches(':focus-visible'), style: s.outlineStyle, width: parseFloat(s.outlineWidth),
            colour: s.outlineColor, border: s.borderTopColor };
        });
        assert.equal(ring.visible, true, theme);
        assert.equal(ring.style, 'solid', theme);
        assert.ok(ring.width >= 2, theme);
        assert.notEqual(ring.colour, ring.border, `${theme}: the ring is not the accent border's colour`);
        // Wrapping round from the last control draws the ring too.
        await page.focus('#btn-suggest');
        await page.keyboard.press('Tab');
        assert.equal(await focused(page), 'btn-compact');
        assert.equal(await page.evaluate(() => document.activeElement.matches(':focus-visible')), true);
      });
    }
  });
});

describe('screen readers', () => {
  // The node Chromium's accessibility tree holds for the element `selector`:
  // its role, its name and its expanded state.
  async function axNode(page, selector) {
    const cdp = await page.context().newCDPSession(page);
    try {
      const { result } = await cdp.send('Runtime.evaluate', { expression: `document.querySelector(${JSON.stringify(selector)})` });
      assert.ok(result.objectId, `no ${selector}`);
      const { nodes } = await cdp.send('Accessibility.getPartialAXTree', { objectId: result.objectId, fetchRelatives: false });
      const node = nodes[0];
      const expanded = (node.properties || []).find((p) => p.name === 'expanded');
      return { role: node.role?.value, name: node.name?.value, ignored: node.ignored, expanded: expanded?.value.value };
    } finally {
      await cdp.detach();
    }
  }
  const named = async (page, selector) => (await axNode(page, selector)).name;

  test('every figure has its name: on air, BPM and key, and each recommendation\'s numbers', async () => {
    await withPage({}, async ({ page, native }) => {
      assert.equal(await named(page, '#np-bpm-fact'), 'BPM unknown');
      assert.equal(await named(page, '#np-status'), 'Waiting for a track');
      await native.emit('tunewright:track-changed', fixtures.track({ bpm: 124 }));
      await native.emit('tunewright:suggestions-ready', fixtures.visionResult({ currentTrack: fixtures.track({ bpm: 124 }) }));
      const cases = [
        ['#np-status', 'On air'],
        ['#np-bpm-fact', '124 BPM'],
        ['#np-key-fact', 'key 8A'],
        ['.rec:nth-child(1) .rec-bpm', '126 BPM'],
        ['.rec:nth-child(1) .rec-key', 'key 8A, mixes with the track on air'],
        ['.rec:nth-child(7) .rec-key', 'key 3A, clashes with the track on air'],
        ['.rec:nth-child(1) .rec-score', 'compatibility 96 of 100'],
        ['.rec:nth-child(1) .rec-delta', '2 BPM faster than the track on air'],
        ['.rec:nth-child(4) .rec-delta', '2 BPM slower than the track on air'],
        ['.rec:nth-child(5) .rec-delta', '1 BPM faster than the track on air']
      ];
      for (const [selector, name] of cases) assert.equal(await named(page, selector), name, selector);
      assert.equal((await axNode(page, '.rec:nth-child(1) .rec-rank')).ignored, true, 'the list numbers the rows itself');

      await native.emit('tunewright:suggestions-ready', fixtures.visionResult({ currentTrack: fixtures.track({ key: '' }) }));
      assert.equal(await named(page, '.rec:nth-child(1) .rec-key'), 'key 8A, no key on air to compare');
      await native.emit('tunewright:track-stopped', null);
      assert.equal(await named(page, '#np-status'), 'Track stopped');
      assert.equal(await named(page, '#np-key-fact'), 'key unknown');
    });
  });

  test('Tonight is a disclosure with its role and expanded state', async () => {
    await withPage({}, async ({ page }) => {
      assert.deepEqual(await axNode(page, '#setlist-toggle'), { role: 'button', name: 'Tonight', ignored: false, expanded: false });
      await page.click('#setlist-toggle');
      assert.equal((await axNode(page, '#setlist-toggle')).expanded, true);
      assert.ok(await page.isVisible('#setlist-empty'));
      await page.keyboard.press('Enter');
      assert.equal((await axNode(page, '#setlist-toggle')).expanded, false);
      assert.ok(await page.isHidden('#setlist-empty'));
    });
  });
});
