// The page in headless Chromium against a stand-in native side that answers
// with the bridge's own script texts.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { HOLD, fixtures, launch, openPage, screenshot, scripts, withCheckedPage } from './support/harness.mjs';

const THEMES = ['light', 'dark', 'red-light', 'red', 'orange-light', 'orange'];
const MARKUP = '<img src=x onerror="window.__pwned=1"><b>Bold</b>';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const withPage = (options, body) => withCheckedPage(browser, options, body);

const textOf = (page, selector) => page.locator(selector).first().textContent();
const alerts = (page) => page.locator('#alerts .alert-text').allTextContents();
const waitForAlert = (page, message) =>
  page.waitForFunction((m) => [...document.querySelectorAll('#alerts .alert-text')].some((n) => n.textContent === m), message);

describe('loading', () => {
  test('asks for settings, state, app info and starts detection, each with its own id', async () => {
    await withPage({}, async ({ page, native }) => {
      const methods = native.messages.map((m) => m.method).sort();
      assert.deepEqual(methods, ['GetAppInfo', 'GetSettings', 'GetState', 'StartAutoDetection']);
      for (const message of native.messages) assert.deepEqual(message.args, []);
      assert.equal(new Set(native.messages.map((m) => m.id)).size, native.messages.length);
      assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');
      assert.equal(await textOf(page, '#status-provider .status-text'), 'Tinker recommendations ready');
      assert.equal(await textOf(page, '#status-essentia .status-text'), 'Audio analysis on');
    });
  });

  test('says the audio analysis is off when the setting says so', async () => {
    await withPage({ settings: { audioAnalysis: 'off' } }, async ({ page }) => {
      assert.equal(await textOf(page, '#status-essentia .status-text'), 'Audio analysis off');
      assert.equal(await page.getAttribute('#status-essentia', 'data-ok'), 'off');
    });
  });

  test('names what a recording lacks, and asks again when the native side says the state changed', async () => {
    const cases = [
      ['ffmpeg', 'Audio analysis needs ffmpeg'],
      ['analyzer', 'Audio analysis needs an analyzer'],
      ['soundServer', 'Audio analysis needs a sound server'],
      ['constructor', 'No audio analysis'],
      [undefined, 'No audio analysis']
    ];
    for (const [missing, said] of cases) {
      await withPage({ appState: { essentiaAvailable: false, audioAnalysisMissing: missing } }, async ({ page }) => {
        assert.equal(await textOf(page, '#status-essentia .status-text'), said, String(missing));
        assert.equal(await page.getAttribute('#status-essentia', 'data-ok'), 'off');
      });
    }
    await withPage({ appState: { essentiaAvailable: false, audioAnalysisMissing: 'soundServer' } }, async ({ page, native }) => {
      native.state.appState = fixtures.appState();
      await native.emit('tunewright:state-changed', null);
      await native.waitForCall('GetState', 2);
      await page.waitForFunction(() => document.querySelector('#status-essentia .status-text').textContent === 'Audio analysis on');
      assert.equal(await page.getAttribute('#status-essentia', 'data-ok'), 'yes');
    });
  });

  test('shows a missing key as not ready', async () => {
    await withPage({ appState: { aiAvailable: false, essentiaAvailable: false, provider: 'API key required' } }, async ({ page }) => {
      assert.equal(await textOf(page, '#status-provider .status-text'), 'API key required');
      assert.equal(await page.getAttribute('#status-provider', 'data-ok'), 'no');
      assert.equal(await textOf(page, '#status-essentia .status-text'), 'No audio analysis');
      assert.equal(await textOf(page, '#recs-empty-title'), 'Add an API key to get suggestions');
    });
  });
});

describe('settings', () => {
  test('round trip sends the whole record with the edits, then restarts detection', async () => {
    await withPage({ settings: { bpmTolerance: 12.5, openaiApiKey: 'sk-old' } }, async ({ page, native }) => {
      await page.click('#btn-settings');
      assert.equal(await page.inputValue('#set-model'), 'thinkingmachines/Inkling-Small');
      assert.equal(await page.getAttribute('#set-openai', 'type'), 'password');
      assert.equal(await page.getAttribute('#set-tinker', 'type'), 'password');
      assert.equal(await page.inputValue('#set-openai'), 'sk-old');
      assert.equal(await page.inputValue('#set-tinker'), 'tk-stored');
      assert.ok(await page.isChecked('input[name="recommendationCount"][value="10"]'));
      assert.ok(await page.isChecked('#set-auto'));
      assert.ok(await page.isChecked('input[name="theme"][value="dark"]'));
      assert.equal(await textOf(page, '#set-tolerance-value'), '±12.5 BPM');

      await page.fill('#set-model', 'gpt-4o');
      await page.fill('#set-openai', 'sk-new');
      await page.click('input[name="recommendationCount"][value="5"] + span');
      await page.click('label[data-swatch="orange"]');
      assert.equal(await page.getAttribute('html', 'data-theme'), 'orange', 'theme previews while choosing');
      await page.click('#set-auto');
      await page.click('#btn-settings-save');

      const saved = await native.waitForCall('SaveSettings');
      await native.waitForCall('StartAutoDetection', 2);
      assert.deepEqual(saved.args[0], {
        ...fixtures.settings(),
        aiModel: 'gpt-4o',
        openaiApiKey: 'sk-new',
        recommendationCount: 5,
        bpmTolerance: 12.5,
        autoSuggestTracks: false,
        theme: 'orange'
      });
      await native.waitForCall('GetSettings', 3); // at load, on opening the form, after the save
      assert.equal(await page.getAttribute('html', 'data-theme'), 'orange');
      assert.ok(await page.isVisible('#view-main'));
    });
  });

  test('moving the tolerance slider sends its whole number', async () => {
    await withPage({}, async ({ page, native }) => {
      await page.click('#btn-settings');
      await page.locator('#set-tolerance').evaluate((n) => {
        n.value = '30';
        n.dispatchEvent(new Event('input', { bubbles: true }));
      });
      assert.equal(await textOf(page, '#set-tolerance-value'), '±30 BPM');
      await page.click('#btn-settings-save');
      const saved = await native.waitForCall('SaveSettings');
      assert.equal(saved.args[0].bpmTolerance, 30);
    });
  });

  test('prefer my library is off by default and goes back when switched on', async () => {
    // A record from before the choice: the key is not there at all.
    await withPage({ settings: { preferLibrary: undefined } }, async ({ page, native }) => {
      await page.click('#btn-settings');
      assert.equal(await page.isChecked('#set-library'), false);
      await page.click('#btn-settings-save');
      const untouched = await native.waitForCall('SaveSettings');
      assert.equal('preferLibrary' in untouched.args[0], false, 'a record without the choice goes back without it');
    });
    await withPage({}, async ({ page, native }) => {
      await page.click('#btn-settings');
      await page.click('#set-library');
      await page.click('#btn-settings-save');
      const saved = await native.waitForCall('SaveSettings');
      assert.deepEqual(saved.args[0], fixtures.settings({ preferLibrary: true }));
    });
  });

  test('fields left alone go back exactly as they came', async () => {
    await withPage({ settings: { aiModel: ' ', bpmTolerance: 7.25 } }, async ({ page, native }) => {
      await page.click('#btn-settings');
      await page.click('#btn-settings-save');
      const saved = await native.waitForCall('SaveSettings');
      assert.deepEqual(saved.args[0], fixtures.settings({ aiModel: ' ', bpmTolerance: 7.25 }));
    });
  });

  test('a change saved from outside is taken; an open form keeps its edits and shows the rest as saved now', async () => {
    await withPage({}, async ({ page, native }) => {
      native.state.settings = { ...native.state.settings, theme: 'red' };
      await native.emit('tunewright:settings-changed');
      await page.waitForFunction(() => document.documentElement.dataset.theme === 'red');

      await page.click('#btn-settings');
      await page.fill('#set-tinker', 'tk-typed');
      native.state.settings = { ...native.state.settings, aiModel: 'gpt-4o', recommendationCount: 5, tinkerApiKey: 'tk-outside' };
      await native.emit('tunewright:settings-changed');
      await page.waitForFunction(() => document.getElementById('set-model').value === 'gpt-4o');
      assert.ok(await page.isChecked('input[name="recommendationCount"][value="5"]'));
      assert.equal(await page.inputValue('#set-tinker'), 'tk-typed', 'the edit stays');
      await page.click('#btn-settings-save');
      const saved = await native.waitForCall('SaveSettings');
      assert.deepEqual(saved.args[0], fixtures.settings({ theme: 'red', aiModel: 'gpt-4o', recommendationCount: 5,
        tinkerApiKey: 'tk-typed' }));
    });
  });

  test('start with the desktop shows the entry as it is when the form opens and goes back as set', async () => {
    await withPage({ settings: { startWithDesktop: true } }, async ({ page, native }) => {
      // Removed with the desktop's own tools while the window was open.
      native.state.settings = { ...native.state.settings, startWithDesktop: false };
      await page.click('#btn-settings');
      assert.match(await textOf(page, 'label:has(#set-autostart) .field-label'), /^Start with the desktop/);
      await page.waitForFunction(() => document.getElementById('set-autostart').checked === false);
      await page.click('#set-autostart');
      await page.click('#btn-settings-save');
      const saved = await native.waitForCall('SaveSettings');
      assert.deepEqual(saved.args[0], fixtures.settings({ startWithDesktop: true }));
    });
    // A native side that does not tell gets nothing back unless the box is switched on.
    await withPage({}, async ({ page, native }) => {
      await page.click('#btn-settings');
      assert.equal(await page.isChecked('#set-autostart'), false);
      await page.click('#btn-settings-save');
      const saved = await native.waitForCall('SaveSettings');
      assert.equal('startWithDesktop' in saved.args[0], false);
    });
  });

  test('a rejected save is shown, keeps the view and does not restart detection', async () => {
    const handlers = () => ({ SaveSettings: () => { throw new Error('Permission denied'); } });
    await withPage({ handlers }, async ({ page, native }) => {
      await page.click('#btn-settings');
      await page.click('label[data-swatch="light"]');
      await page.click('#btn-settings-save');
      await waitForAlert(page, 'Permission denied');
      assert.ok(await page.isVisible('#view-settings'));
      assert.equal(native.calls('StartAutoDetection').length, 1);
      await page.click('#btn-settings-cancel');
      assert.equal(await page.getAttribute('html', 'data-theme'), 'dark', 'cancel drops the previewed theme');
    });
  });
});

describe('following the desktop', () => {
  const theme = (page) => page.getAttribute('html', 'data-theme');
  const notChosen = { theme: 'light', themeChosen: false };

  test('a theme never picked follows the desktop, live, and saving other settings keeps it so', async () => {
    await withPage({ settings: notChosen, appearance: { prefersDark: true } }, async ({ page, native }) => {
      assert.equal(native.calls('GetAppearance').length, 1);
      assert.equal(await theme(page), 'dark');
      await native.emit('tunewright:appearance-changed', { prefersDark: false });
      assert.equal(await theme(page), 'light');
      await native.emit('tunewright:appearance-changed', { prefersDark: true });
      assert.equal(await theme(page), 'dark');

      await page.click('#btn-settings');
      assert.ok(await page.isVisible('#theme-follows-desktop'));
      assert.ok(await page.isChecked('input[name="theme"][value="dark"]'), 'the form shows the theme in use');
      await native.emit('tunewright:appearance-changed', { prefersDark: false });
      assert.ok(await page.isChecked('input[name="theme"][value="light"]'), 'and follows while open');
      assert.equal(await theme(page), 'light');
      await page.click('#set-auto');
      await page.click('#btn-settings-save');
      const saved = await native.waitForCall('SaveSettings');
      assert.equal(saved.args[0].theme, 'light', 'the stored theme, not the desktop\'s');
      assert.equal(saved.args[0].themeChosen, false);
      assert.equal(saved.args[0].autoSuggestTracks, false);
      await native.waitForCall('GetSettings', 2);
      await native.emit('tunewright:appearance-changed', { prefersDark: true });
      assert.equal(await theme(page), 'dark', 'still follows after the save');
    });
  });

  test('touching a theme picks it for good, also the one the desktop already shows', async () => {
    for (const [desktopDark, swatch] of [[false, 'red'], [true, 'dark']]) {
      await withPage({ settings: notChosen, appearance: { prefersDark: desktopDark } }, async ({ page, native }) => {
        await page.click('#btn-settings');
        await page.click(`label[data-swatch="${swatch}"]`);
        await native.emit('tunewright:appearance-changed', { prefersDark: !desktopDark });
        assert.equal(await theme(page), swatch, 'a touched choice is not moved while the form is open');
        await page.click('#btn-settings-save');
        const saved = await native.waitForCall('SaveSettings');
        assert.equal(saved.args[0].theme, swatch);
        assert.equal(saved.args[0].themeChosen, true);
        await native.waitForCall('GetSettings', 2);
        await native.emit('tunewright:appearance-changed', { prefersDark: desktopDark });
        await native.emit('tunewright:appearance-changed', { prefersDark: !desktopDark });
        assert.equal(await theme(page), swatch);
        await page.click('#btn-settings');
        assert.equal(await page.isVisible('#theme-follows-desktop'), false);
      });
    }
  });

  test('a picked theme, or a record from before the choice, keeps its theme and never asks', async () => {
    for (const settings of [{ theme: 'orange', themeChosen: true }, { theme: 'orange', themeChosen: undefined }]) {
      await withPage({ settings, appearance: { prefersDark: true } }, async ({ page, native }) => {
        assert.equal(await theme(page), 'orange');
        await native.emit('tunewright:appearance-changed', { prefersDark: true });
        assert.equal(await theme(page), 'orange');
        assert.equal(native.calls('GetAppearance').length, 0);
        await page.click('#btn-settings');
        await page.click('#btn-settings-save');
        const saved = await native.waitForCall('SaveSettings');
        assert.equal(saved.args[0].theme, 'orange');
        assert.equal(saved.args[0].themeChosen, settings.themeChosen);
      });
    }
  });

  test('a native side without the preference leaves it to the browser', async () => {
    const handlers = () => ({ GetAppearance: () => { throw new Error('Unknown method GetAppearance'); } });
    for (const colorScheme of ['dark', 'light']) {
      await withPage({ settings: notChosen, handlers, colorScheme }, async ({ page }) => {
        assert.equal(await theme(page), colorScheme);
        assert.deepEqual(await alerts(page), [], 'nothing to tell the user');
      });
    }
  });
});

describe('events', () => {
  test('track-changed shows the track with where it was seen', async () => {
    await withPage({}, async ({ page, native }) => {
      await native.emit('tunewright:track-changed', fixtures.track({ bpm: 127.5 }));
      assert.equal(await textOf(page, '#np-title'), 'Strobe');
      assert.equal(await textOf(page, '#np-artist'), 'deadmau5');
      assert.equal(await textOf(page, '#np-bpm'), '127.5');
      assert.equal(await textOf(page, '#np-key'), '8A');
      assert.equal(await textOf(page, '#np-genre'), 'Progressive House');
      assert.equal(await textOf(page, '#np-album'), 'For Lack of a Better Name');
      assert.equal(await textOf(page, '#np-seen'), 'Verified by rekordbox deck metadata');
      assert.equal(await page.getAttribute('#now-playing', 'data-state'), 'playing');
      assert.equal(await textOf(page, '#suggest-label'), 'Matching this track…', 'automatic suggestions are on their way');
    });
  });

  test('a tempo is whole within 0.05 of a whole number, else one decimal, in the card, the list and the bubble', async () => {
    const cases = [[123.96, '124'], [124.07, '124.1'], [124.04, '124'], [127.5, '127.5'], [0, '—']];
    await withPage({}, async ({ page, native }) => {
      for (const [bpm, shown] of cases) {
        await native.emit('tunewright:track-changed', fixtures.track({ bpm }));
        await native.emit('tunewright:suggestions-ready', fixtures.visionResult({
          currentTrack: fixtures.track({ bpm }),
          recommendations: fixtures.recommendations().map((rec) => ({ ...rec, bpm }))
        }));
        assert.equal(await textOf(page, '#np-bpm'), shown, `card for ${bpm}`);
        assert.equal(await page.locator('.rec:first-child .rec-bpm').textContent(), shown, `list for ${bpm}`);
        assert.equal(await textOf(page, '#bubble-bpm'), shown === '—' ? '' : shown, `bubble for ${bpm}`);
      }
    });
  });

  test('track-updated shows the tempo and key found for the track on air and keeps its suggestions', async () => {
    await withPage({}, async ({ page, native }) => {
      await native.emit('tunewright:track-changed', fixtures.track({ bpm: 0, key: '' }));
      assert.equal(await textOf(page, '#np-bpm'), '\u2014');
      await native.emit('tunewright:suggestions-ready', fixtures.visionResult());
      await native.emit('tunewright:track-updated', fixtures.track({ bpm: 124.07, key: '4A', other: 'Tempo and key from the audio' }));
      assert.equal(await textOf(page, '#np-bpm'), '124.1');
      assert.equal(await textOf(page, '#np-key'), '4A');
      assert.equal(await textOf(page, '#np-seen'), 'Tempo and key from the audio');
      assert.equal(await page.locator('#recommendations .rec').count(), 10, 'the suggestions stay');
    });
  });

  test('suggestions-ready lists ten ranked tracks with source and notice', async () => {
    await withPage({}, async ({ page, native }) => {
      await native.emit('tunewright:track-changed', fixtures.track());
      await native.emit('tunewright:suggestions-ready', fixtures.visionResult());
      const rows = page.locator('#recommendations .rec');
      assert.equal(await rows.count(), 10);
      assert.deepEqual(await page.locator('.rec-rank').allTextContents(), ['1', '2', '3', '4', '5', '6', '7', '8', '9', '10']);
      const first = rows.first();
      assert.equal(await first.locator('.rec-title').textContent(), 'Opus');
      assert.equal(await first.locator('.rec-artist').textContent(), 'Eric Prydz');
      assert.equal(await first.locator('.rec-bpm').textContent(), '126');
      assert.equal(await first.locator('.rec-delta').textContent(), '−2');
      assert.equal(await first.locator('.rec-key').textContent(), '8A');
      assert.equal(await first.locator('.score-value').textContent(), '96');
      assert.match(await first.locator('.rec-facts').textContent(), /Energy 80/);
      assert.equal(await first.locator('.rec-explanation').textContent(), fixtures.recommendations()[0].explanation);
      const bar = await first.locator('.score-fill').evaluate((n) => n.getBoundingClientRect().width / n.parentElement.getBoundingClientRect().width);
      assert.ok(Math.abs(bar - 0.96) < 0.02, `score bar fills ${bar}`);
      assert.equal(await textOf(page, '#source-label'), 'rekordbox Deck Metadata + Tinker');
      assert.equal(await textOf(page, '#notice'), 'Detected through rekordbox deck metadata and analyzed with Essentia.');
      assert.equal(await textOf(page, '#suggest-label'), 'Suggest again');
      assert.equal(await first.locator('.rec-key').evaluate((n) => n.classList.contains('mixes')), true);
      assert.equal(await rows.nth(6).locator('.rec-key').evaluate((n) => n.classList.contains('mixes')), false, '3A does not mix with 8A');
      await screenshot(page, 'main-ten-recommendations');
      await page.setViewportSize({ width: 461, height: 1100 });
      await screenshot(page, 'main-ten-recommendations-whole-list');
    });
  });

  test('tracks in the DJ\'s library carry the mark with the library\'s tempo and key', async () => {
    await withPage({}, async ({ page, native }) => {
      await native.emit('tunewright:track-changed', fixtures.track());
      const recs = fixtures.recommendations(3);
      recs[0].library = { location: '/music/Eric Prydz/Opus.flac', bpm: 126.4, key: '8A', rating: 4 };
      recs[2].library = { location: '/music/Cola.flac', bpm: 0, key: '', rating: 0 };
      await native.emit('tunewright:suggestions-ready', fixtures.visionResult({
        recommendations: recs,
        source: 'rekordbox Deck Metadata + Mixxx Library',
        notice: 'Detected through rekordbox deck metadata. No Tinker API key is set, so these picks come from your Mixxx library.'
      }));
      const rows = page.locator('#recommendations .rec');
      assert.equal(await rows.count(), 3);
      const first = rows.first();
      assert.equal(await first.locator('.rec-title').textContent(), 'Opus');
      assert.equal(await first.locator('.rec-library-mark').textContent(), 'In your library');
      assert.equal(await first.locator('.rec-library-mark').getAttribute('title'), '/music/Eric Prydz/Opus.flac');
      assert.equal(await first.locator('.rec-library').textContent(), 'In your library: 126.4 BPM \u00b7 8A \u00b7 rated 4/5');
      assert.equal(await first.locator('.rec-bpm').textContent(), '126', 'the model\'s figures stay beside');
      assert.equal(await rows.nth(1).locator('.rec-library-mark').count(), 0);
      assert.equal(await rows.nth(1).evaluate((n) => n.classList.contains('in-library')), false);
      assert.equal(await rows.nth(2).locator('.rec-library-mark').count(), 1);
      // The mark never pushes the title out of its row.
      const box = await first.locator('.rec-library-mark').boundingBox();
      const rowBox = await first.boundingBox();
      assert.ok(box && box.x + box.width <= rowBox.x + rowBox.width, 'mark inside the row');
      assert.equal(await textOf(page, '#source-label'), 'rekordbox Deck Metadata + Mixxx Library');
      await screenshot(page, 'main-library-picks');
    });
  });

  test('analysis-error is shown as it arrives, repeats are counted', async () => {
    await withPage({}, async ({ page, native }) => {
      await native.emit('tunewright:analysis-error', 'Tinker request failed with status 500');
      await native.emit('tunewright:analysis-error', 'Tinker request failed with status 500');
      await native.emit('tunewright:analysis-error', 'rekordbox needs Accessibility permission');
      assert.deepEqual(await alerts(page), ['rekordbox needs Accessibility permission', 'Tinker request failed with status 500']);
      assert.equal(await page.locator('#alerts .alert-count').nth(1).textContent(), '×2');
      await page.locator('#alerts .alert-dismiss').first().click();
      assert.deepEqual(await alerts(page), ['Tinker request failed with status 500']);
    });
  });

  test('track-stopped clears the track and marks old suggestions', async () => {
    await withPage({}, async ({ page, native }) => {
      await native.emit('tunewright:track-changed', fixtures.track());
      await native.emit('tunewright:suggestions-ready', fixtures.visionResult());
      await native.emit('tunewright:track-stopped', null);
      assert.equal(await page.getAttribute('#now-playing', 'data-state'), 'stopped');
      assert.equal(await textOf(page, '#np-status'), 'Track stopped');
      assert.equal(await textOf(page, '#np-bpm'), '—');
      assert.ok(await page.locator('#recommendations.stale').isVisible());
      assert.match(await textOf(page, '#notice'), /^For the previous track, Strobe\./);
    });
  });

  test('compact-mode draws the 82 × 82 bubble and back', async () => {
    await withPage({}, async ({ page, native }) => {
      await native.emit('tunewright:track-changed', fixtures.track());
      await native.emit('tunewright:compact-mode', true);
      await page.setViewportSize({ width: 82, height: 82 });
      assert.ok(await page.isHidden('#app'));
      const box = await page.locator('#bubble').boundingBox();
      assert.deepEqual(box, { x: 0, y: 0, width: 82, height: 82 });
      assert.equal(await textOf(page, '#bubble-key'), '8A');
      assert.equal(await textOf(page, '#bubble-bpm'), '128');
      assert.equal(await page.getAttribute('#bubble', 'title'), 'deadmau5 \u2014 Strobe', 'artist first, as everywhere');
      await native.emit('tunewright:track-changed', fixtures.track({ artist: '' }));
      assert.equal(await page.getAttribute('#bubble', 'title'), 'Strobe', 'no dash for a missing artist');
      await native.emit('tunewright:track-changed', fixtures.track());
      const background = await page.evaluate(() => [getComputedStyle(document.documentElement).backgroundColor, getComputedStyle(document.body).backgroundColor]);
      assert.deepEqual(background, ['rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)'], 'the window is transparent around the bubble');
      await screenshot(page, 'bubble', { omitBackground: true });
      await page.click('#bubble');
      await native.waitForCall('RestoreWindow');
      assert.deepEqual(native.messages.slice(-3).map((m) => m.method), ['StartCompactDrag', 'EndCompactDrag', 'RestoreWindow']);

      await native.emit('tunewright:compact-mode', false);
      await page.setViewportSize({ width: 461, height: 592 });
      assert.ok(await page.isHidden('#bubble'));
      assert.ok(await page.isVisible('#now-playing'));
    });
  });

  test('show-about opens About with version, build date and the update check', async () => {
    await withPage({}, async ({ page, native }) => {
      await native.emit('tunewright:show-about', null);
      assert.ok(await page.isVisible('#view-about'));
      await native.waitForCall('GetAppInfo', 2);
      await page.waitForFunction(() => document.getElementById('about-version').textContent === '1.0.0');
      assert.equal(await textOf(page, '#about-build'), '18.12.2026');
      await page.click('#btn-update');
      await page.waitForSelector('#btn-download:not([hidden])');
      assert.equal(await textOf(page, '#update-result'), 'Tunewright 1.2.0 is available. You have 1.0.0.');
      await page.click('#btn-download');
      await native.waitForCall('BrowserOpenURL');
      assert.deepEqual(native.opened, [fixtures.updateInfo().downloadUrl]);
    });
  });

  test('About names the licence and where to get help, and opens the licence', async () => {
    await withPage({}, async ({ page, native }) => {
      await page.click('#btn-about');
      assert.match(await textOf(page, '#about-licence'), /GNU General Public License, version 3 or later \(GPL-3\.0-or-later\)/);
      assert.match(await textOf(page, '#about-help'), /man tunewright.*tunewright help/);
      await page.click('#btn-licence');
      await native.waitForCall('BrowserOpenURL');
      assert.deepEqual(native.opened, ['https://www.gnu.org/licenses/gpl-3.0.html']);
      await screenshot(page, 'about');
    });
  });

  test('events sent before the page listens are not lost', async () => {
    const session = await openPage(browser, { afterBridge: scripts.emit('tunewright:compact-mode', true) });
    try {
      assert.ok(await session.page.isVisible('#bubble'));
    } finally {
      await session.close();
    }
  });
});

describe('update check outcomes', () => {
  const cases = [
    [{ latest: '1.0.0', updateAvailable: false }, 'You have the latest version (1.0.0).'],
    [{ latest: '', updateAvailable: false, downloadUrl: '', releaseNotesUrl: '', offline: true }, 'The update server could not be reached. Check the connection and try again.'],
    [{ latest: '', updateAvailable: false, downloadUrl: '', releaseNotesUrl: '' }, 'The latest version could not be read right now.']
  ];
  for (const [info, message] of cases) {
    test(message, async () => {
      await withPage({}, async ({ page, native }) => {
        native.state.updateInfo = fixtures.updateInfo(info);
        await page.click('#btn-about');
        await page.click('#btn-update');
        await page.waitForFunction((m) => document.getElementById('update-result').textContent === m, message);
        assert.ok(await page.isHidden('#btn-download'));
      });
    });
  }

  test('a download address that is not http or https is never handed on', async () => {
    await withPage({}, async ({ page, native }) => {
      native.state.updateInfo = fixtures.updateInfo({ downloadUrl: 'javascript:alert(1)', releaseNotesUrl: 'file:///etc/passwd' });
      await page.click('#btn-about');
      await page.click('#btn-update');
      await page.waitForFunction(() => document.getElementById('update-result').dataset.kind === 'update');
      assert.ok(await page.isHidden('#btn-download'));
      assert.ok(await page.isHidden('#btn-release-notes'));
      assert.equal(native.calls('BrowserOpenURL').length, 0);
    });
  });
});

describe('a page that rests', () => {
  // Every animation with its name and the properties it animates.
  const animations = (page) =>
    page.evaluate(() =>
      document.getAnimations().map((a) => ({
        name: a.animationName,
        properties: [...new Set(a.effect.getKeyframes().flatMap((k) => Object.keys(k)))].filter(
          (p) => !['offset', 'easing', 'composite', 'computedOffset'].includes(p)
        )
      }))
    );
  // Records the period of every repeating timer the page starts.
  const countIntervals = `window.__intervals = [];
    window.__activeIntervals = new Set();
    const plainSetInterval = window.setInterval;
    const plainClearInterval = window.clearInterval;
    window.setInterval = function (fn, ms, ...rest) {
      window.__intervals.push(ms);
      const id = plainSetInterval(fn, ms, ...rest);
      window.__activeIntervals.add(id);
      return id;
    };
    window.clearInterval = function (id) { window.__activeIntervals.delete(id); return plainClearInterval(id); };`;

  test('nothing moves, also while suggestions are on their way: the wait shows standing still', async () => {
    await withPage({ reducedMotion: 'no-preference' }, async ({ page, native }) => {
      assert.deepEqual(await animations(page), [], 'nothing moves before a track');
      await native.emit('tunewright:track-changed', fixtures.track());
      assert.equal(await page.getAttribute('#now-playing', 'data-state'), 'playing');
      assert.ok(await page.isVisible('#btn-suggest .spinner'), 'the wait is shown');
      assert.equal(await textOf(page, '#suggest-label'), 'Matching this track…');
      assert.deepEqual(await animations(page), [], 'and stands still');
      await native.emit('tunewright:suggestions-ready', fixtures.visionResult());
      assert.ok(await page.isHidden('#btn-suggest .spinner'));
      assert.deepEqual(await animations(page), [], 'the page rests while the track plays');
      await native.emit('tunewright:track-changed', fixtures.track({ song: 'Ghosts n Stuff' }));
      await native.emit('tunewright:analysis-error', 'Tinker request failed with status 500');
      assert.ok(await page.isHidden('#btn-suggest .spinner'), 'a failed suggestion ends the wait');
      assert.deepEqual(await animations(page), []);
    });
  });

  test('no timer ticks faster than once a second, and only while a suggestion runs', async () => {
    const handlers = () => ({ SuggestTracks: () => HOLD });
    await withPage({ handlers, afterBridge: countIntervals }, async ({ page, native }) => {
      await native.emit('tunewright:track-changed', fixtures.track());
      assert.deepEqual(await page.evaluate(() => window.__intervals), []);
      await page.click('#btn-suggest');
      await native.waitForCall('SuggestTracks');
      await native.resolve(native.takeHeld('SuggestTracks').id, fixtures.visionResult());
      await page.waitForSelector('#btn-suggest:not([disabled])');
      const intervals = await page.evaluate(() => window.__intervals);
      assert.ok(intervals.length === 1 && intervals[0] >= 1000, JSON.stringify(intervals));
      assert.equal(await page.evaluate(() => window.__activeIntervals.size), 0, 'the progress timer stops with the reply');
    });
  });
});

describe('keyboard', () => {
  test('after Suggest the focus stays in the page and comes back to the button', async () => {
    const handlers = () => ({ SuggestTracks: () => HOLD });
    await withPage({ handlers }, async ({ page, native }) => {
      await page.focus('#btn-suggest');
      await page.keyboard.press('Enter');
      await native.waitForCall('SuggestTracks');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'view-main', 'not the document body');
      await native.resolve(native.takeHeld('SuggestTracks').id, fixtures.visionResult());
      await page.waitForSelector('#btn-suggest:not([disabled])');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'btn-suggest');
      assert.equal(await page.evaluate(() => document.activeElement.matches(':focus-visible')), true, 'the focus is drawn');
      await page.keyboard.press('Tab');
      assert.notEqual(await page.evaluate(() => document.activeElement.tagName), 'BODY');
    });
  });

  test('Ctrl+Enter suggests, Ctrl+comma opens and closes the settings', async () => {
    await withPage({}, async ({ page, native }) => {
      await page.keyboard.press('Control+Enter');
      await native.waitForCall('SuggestTracks');
      await page.waitForSelector('#btn-suggest:not([disabled])');
      await page.keyboard.press('Control+Comma');
      await page.waitForSelector('#view-settings:not([hidden])');
      await page.keyboard.press('Control+Enter');
      assert.equal(native.calls('SuggestTracks').length, 1, 'no suggestion from the settings');
      await page.keyboard.press('Control+Comma');
      await page.waitForSelector('#view-main:not([hidden])');
    });
  });
});

describe('long titles', () => {
  test('wrap to two lines instead of being cut, and can be selected', async () => {
    await withPage({}, async ({ page, native }) => {
      const long = 'An Extremely Long Extended Club Mix Title That Goes On And On (Original Mix)';
      const result = fixtures.visionResult();
      result.recommendations[0].song = long;
      await native.emit('tunewright:track-changed', fixtures.track());
      await native.emit('tunewright:suggestions-ready', result);
      const title = page.locator('#recommendations .rec').first().locator('.rec-title');
      const lines = await title.evaluate((n) => Math.round(n.getBoundingClientRect().height / parseFloat(getComputedStyle(n).lineHeight)));
      assert.equal(lines, 2);
      assert.equal(await title.evaluate((n) => getComputedStyle(n).userSelect), 'text');
      assert.equal(await page.locator('#np-title').evaluate((n) => getComputedStyle(n).userSelect), 'text');
    });
  });
});

describe('suggest button', () => {
  test('shows progress, cannot be pressed twice and settles with the reply', async () => {
    const handlers = () => ({ SuggestTracks: () => HOLD });
    await withPage({ handlers }, async ({ page, native }) => {
      await page.click('#btn-suggest');
      await native.waitForCall('SuggestTracks');
      assert.ok(await page.isDisabled('#btn-suggest'));
      assert.equal(await page.getAttribute('#btn-suggest', 'aria-busy'), 'true');
      assert.match(await textOf(page, '#suggest-label'), /^Finding matches…/);
      await page.locator('#btn-suggest').click({ force: true });
      await page.evaluate(() => document.getElementById('btn-suggest').click());
      assert.equal(native.calls('SuggestTracks').length, 1);

      await native.resolve(native.takeHeld('SuggestTracks').id, fixtures.visionResult());
      await page.waitForSelector('#btn-suggest:not([disabled])');
      assert.equal(await page.locator('#recommendations .rec').count(), 10);
      assert.equal(await textOf(page, '#np-title'), 'Strobe', 'the reply carries the current track');
    });
  });

  test('a rejection is shown and the button can be pressed again', async () => {
    const handlers = () => ({ SuggestTracks: () => { throw new Error('OpenAI API key is required for recommendations'); } });
    await withPage({ handlers }, async ({ page, native }) => {
      await page.click('#btn-suggest');
      await waitForAlert(page, 'OpenAI API key is required for recommendations');
      await page.waitForSelector('#btn-suggest:not([disabled])');
      await page.click('#btn-suggest');
      await native.waitForCall('SuggestTracks', 2);
    });
  });
});

describe('replies', () => {
  test('may come in any order; unknown ids and repeated replies change nothing', async () => {
    const handlers = () => ({ SuggestTracks: () => HOLD, CheckForUpdate: () => HOLD });
    await withPage({ handlers }, async ({ page, native }) => {
      await page.click('#btn-suggest');
      await page.click('#btn-about');
      await page.click('#btn-update');
      const suggest = native.takeHeld('SuggestTracks');
      const update = native.takeHeld('CheckForUpdate');
      assert.notEqual(suggest.id, update.id);

      await native.resolve('no-such-id', fixtures.updateInfo({ latest: '9.9.9' }));
      await native.reject('999', 'stray rejection');
      await native.resolve(update.id, fixtures.updateInfo());
      await page.waitForFunction(() => document.getElementById('update-result').dataset.kind === 'update');
      assert.equal(await page.evaluate(() => window.tunewright.pendingCount()), 1);

      await native.resolve(suggest.id, fixtures.visionResult({ recommendations: fixtures.recommendations(3) }));
      await native.reject(suggest.id, 'late duplicate');
      await page.click('#btn-back');
      await page.waitForSelector('#btn-suggest:not([disabled])');
      assert.equal(await page.locator('#recommendations .rec').count(), 3);
      assert.deepEqual(await alerts(page), []);
      assert.equal(await textOf(page, '#update-result'), 'Tunewright 1.2.0 is available. You have 1.0.0.');
    });
  });

  test('an unknown method is rejected like the bridge does and shown', async () => {
    const handlers = () => ({ WindowMinimise: undefined });
    await withPage({ handlers }, async ({ page }) => {
      await page.click('#btn-compact');
      await waitForAlert(page, 'Unknown method WindowMinimise');
    });
  });
});

describe('outside text', () => {
  test('markup in titles, artists, explanations, notices and messages stays text', async () => {
    await withPage({}, async ({ page, native }) => {
      const hostile = fixtures.track({ song: MARKUP, artist: MARKUP, genre: MARKUP, album: MARKUP, other: MARKUP, key: MARKUP });
      await native.emit('tunewright:track-changed', hostile);
      await native.emit('tunewright:suggestions-ready', fixtures.visionResult({
        currentTrack: hostile,
        source: MARKUP,
        notice: MARKUP,
        recommendations: [{ ...fixtures.recommendations(1)[0], song: MARKUP, artist: MARKUP, explanation: MARKUP, key: MARKUP, genre: MARKUP }]
      }));
      await native.emit('tunewright:track-changed', fixtures.track({ song: 'Line\u2028Separator\u2029Track' }));
      await native.emit('tunewright:track-changed', hostile);
      await native.emit('tunewright:analysis-error', MARKUP);

      assert.equal(await textOf(page, '#np-title'), MARKUP);
      assert.equal(await textOf(page, '.rec-title'), MARKUP);
      assert.equal(await textOf(page, '.rec-explanation'), MARKUP);
      assert.equal(await textOf(page, '#source-label'), MARKUP);
      assert.ok((await textOf(page, '#notice')).endsWith(MARKUP));
      assert.equal(await textOf(page, '#alerts .alert-text'), MARKUP);
      assert.equal(await page.locator('#app img:not(#np-cover), #app b').count(), 0);
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
    });
  });
});

describe('themes', () => {
  // WCAG contrast of an element's text against the nearest opaque background behind it.
  const contrast = (page, selector) => page.evaluate((sel) => {
    const channels = (css) => css.match(/[\d.]+/g).map(Number);
    const luminance = (rgb) => {
      const [r, g, b] = rgb.slice(0, 3).map((v) => { const c = v / 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const node = document.querySelector(sel);
    let back = node;
    while (back && !(channels(getComputedStyle(back).backgroundColor)[3] ?? 1)) back = back.parentElement;
    while (back && (channels(getComputedStyle(back).backgroundColor)[3] ?? 1) < 0.5) back = back.parentElement;
    const fg = luminance(channels(getComputedStyle(node).color));
    const bg = luminance(channels(getComputedStyle(back || document.body).backgroundColor));
    return (Math.max(fg, bg) + 0.05) / (Math.min(fg, bg) + 0.05);
  }, selector);

  for (const theme of THEMES) {
    test(`${theme} is applied and legible`, async () => {
      await withPage({ settings: { theme } }, async ({ page, native }) => {
        assert.equal(await page.getAttribute('html', 'data-theme'), theme);
        await native.emit('tunewright:track-changed', fixtures.track());
        await native.emit('tunewright:suggestions-ready', fixtures.visionResult());
        await native.emit('tunewright:analysis-error', 'Tinker request failed with status 500');
        const legible = [
          ['#np-title', 7], ['.rec:nth-child(2) .rec-title', 7], ['.rec:nth-child(2) .rec-bpm', 7],
          ['.rec:nth-child(2) .rec-artist', 4.5], ['.notice', 4.5], ['.alert-text', 4.5], ['#suggest-label', 4.5],
          ['#status-provider', 4.5]
        ];
        for (const [selector, least] of legible) {
          const ratio = await contrast(page, selector);
          assert.ok(ratio >= least, `${selector} has contrast ${ratio.toFixed(2)}, wants ${least}`);
        }
        await screenshot(page, `theme-${theme}`);
      });
    });
  }
});

describe('booth view', () => {
  // How a chip looks, beyond its colour.
  const shapeOf = (locator) => locator.evaluate((n) => {
    const style = getComputedStyle(n);
    return { border: style.borderTopStyle, filled: style.backgroundColor !== 'rgba(0, 0, 0, 0)' };
  });

  for (const theme of THEMES) {
    test(`${theme}: a mix and a clash differ by shape, with a legend`, async () => {
      await withPage({ settings: { theme } }, async ({ page, native }) => {
        await native.emit('tunewright:track-changed', fixtures.track());
        await native.emit('tunewright:suggestions-ready', fixtures.visionResult());
        const rows = page.locator('#recommendations .rec');
        const mixes = await shapeOf(rows.first().locator('.rec-key'));
        const clashes = await shapeOf(rows.nth(6).locator('.rec-key'));
        assert.equal(await rows.nth(6).locator('.rec-key').getAttribute('data-fit'), 'clashes');
        assert.deepEqual(mixes, { border: 'solid', filled: true });
        assert.deepEqual(clashes, { border: 'dashed', filled: false });
        assert.ok(await page.isVisible('#key-legend'));
        assert.match(await textOf(page, '#key-legend'), /mixes.*clashes.*no key to compare/s);
        assert.deepEqual(await shapeOf(page.locator('#key-legend [data-fit="mixes"]')), mixes);
        assert.deepEqual(await shapeOf(page.locator('#key-legend [data-fit="clashes"]')), clashes);
      });
    });
  }

  test('without a current key every chip is neutral, not a clash', async () => {
    await withPage({}, async ({ page, native }) => {
      const result = fixtures.visionResult();
      result.currentTrack.key = '';
      await native.emit('tunewright:track-changed', fixtures.track({ key: '' }));
      await native.emit('tunewright:suggestions-ready', result);
      const fits = await page.locator('#recommendations .rec-key').evaluateAll((nodes) => nodes.map((n) => n.dataset.fit));
      assert.deepEqual([...new Set(fits)], ['unknown']);
      assert.deepEqual(await shapeOf(page.locator('#recommendations .rec-key').first()), { border: 'solid', filled: false });
    });
  });

  test('no text on the main view is smaller than 12 px', async () => {
    await withPage({}, async ({ page, native }) => {
      await native.emit('tunewright:track-changed', fixtures.track());
      await native.emit('tunewright:suggestions-ready', fixtures.visionResult());
      const small = await page.evaluate(() => [...document.querySelectorAll('#view-main *, #actionbar *')]
        .filter((n) => [...n.childNodes].some((c) => c.nodeType === 3 && c.textContent.trim()) && n.getClientRects().length)
        .filter((n) => parseFloat(getComputedStyle(n).fontSize) < 12)
        .map((n) => `${n.className || n.tagName}: ${getComputedStyle(n).fontSize}`));
      assert.deepEqual(small, []);
    });
  });
});

describe('window', () => {
  test('the title-bar inset keeps the content clear of the window buttons', async () => {
    await withPage({}, async ({ page, native }) => {
      await native.run(scripts.titlebarInset(72));
      const left = await page.locator('.brand').evaluate((n) => n.getBoundingClientRect().left);
      assert.equal(left, 72);
    });
  });

  // What the main view shows of the list, and every way it could be badly laid out.
  const mainViewLayout = () => {
    const inside = (inner, outer) => inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5 &&
      inner.top >= outer.top - 0.5 && inner.bottom <= outer.bottom + 0.5;
    const meet = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5 &&
      Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5;
    const viewport = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
    const list = document.getElementById('recommendations');
    const listBox = list.getBoundingClientRect();
    const rows = [...list.children];
    const shown = rows.filter((row) => inside(row.getBoundingClientRect(), listBox));
    const blocks = ['.titlebar', '#now-playing', '.next-up .section-head', '#notice', '#recommendations', '#key-legend',
      '#setlist .setlist-head', '#btn-suggest', '.statusbar'].map((selector) => [selector, document.querySelector(selector)]);
    const problems = [];
    if (document.documentElement.scrollWidth > window.innerWidth) problems.push('the page scrolls sideways');
    if (list.scrollWidth > list.clientWidth) problems.push('the list scrolls sideways');
    blocks.forEach(([selector, node], i) => {
      const box = node.getBoundingClientRect();
      if (!inside(box, viewport)) problems.push(`${selector} is not wholly in the window`);
      const next = blocks[i + 1];
      if (next && next[1].getBoundingClientRect().top < box.bottom - 0.5) problems.push(`${next[0]} overlaps ${selector}`);
    });
    rows.forEach((row, i) => {
      const box = row.getBoundingClientRect();
      rows.slice(i + 1).forEach((other, j) => {
        if (meet(box, other.getBoundingClientRect())) problems.push(`rows ${i + 1} and ${i + j + 2} overlap`);
      });
      for (const part of row.querySelectorAll('*')) {
        if (part.getClientRects().length && !inside(part.getBoundingClientRect(), box)) {
          problems.push(`row ${i + 1}: ${part.className} sticks out`);
        }
      }
    });
    for (const row of shown) {
      const title = row.querySelector('.rec-title');
      const artist = row.querySelector('.rec-artist');
      if (title.scrollHeight > title.clientHeight + 1) problems.push(`"${title.textContent}" is cut`);
      if (artist.scrollWidth > artist.clientWidth) problems.push(`"${artist.textContent}" is cut`);
    }
    return { shownRows: shown.length, problems };
  };

  test('a larger window shows more of the list, with nothing cut off, overlapping or scrolling sideways', async () => {
    const shownRows = {};
    for (const viewport of [{ width: 461, height: 592 }, { width: 1100, height: 900 }]) {
      const size = `${viewport.width}x${viewport.height}`;
      await withPage({ viewport }, async ({ page, native }) => {
        await native.emit('tunewright:track-changed', fixtures.track());
        await native.emit('tunewright:suggestions-ready', fixtures.visionResult());
        const layout = await page.evaluate(mainViewLayout);
        await screenshot(page, `main-${size}`);
        assert.deepEqual(layout.problems, [], size);
        assert.ok(layout.shownRows >= 1, `${size}: no recommendation is wholly shown`);
        shownRows[size] = layout.shownRows;
      });
    }
    assert.ok(shownRows['1100x900'] > shownRows['461x592'], JSON.stringify(shownRows));
    assert.equal(shownRows['1100x900'], 10, 'the larger window holds the whole list');
  });

  test('settings view screenshot', async () => {
    await withPage({}, async ({ page }) => {
      await page.click('#btn-settings');
      await screenshot(page, 'settings');
    });
  });
});

describe('tonight', () => {
  const night = {
    nights: [{
      date: '2026-12-18', started: '2026-12-18T22:00:00Z', tracks: [
        { title: 'Strobe', artist: 'deadmau5', album: '', genre: '', bpm: 128, key: '8A', source: 'Mixxx',
          detection: 'Mixxx current-track metadata', started: '2026-12-18T22:00:00Z', ended: null },
        { title: MARKUP, artist: 'x', album: '', genre: '', bpm: 0, key: '', source: '', detection: '',
          started: '2026-12-18T22:06:00Z', ended: null }]
    }],
    text: 'Set list 2026-12-18\n'
  };

  test('is asked for only once opened, shows the tracks as text, follows track changes and copies natively', async () => {
    await withPage({ handlers: (native) => ({ GetSetList: () => native.state.setList }) }, async ({ page, native }) => {
      native.state.setList = night;
      assert.equal(native.calls('GetSetList').length, 0);
      assert.equal(await page.isDisabled('#btn-setlist-copy'), true);
      await page.click('#setlist-toggle');
      await native.waitForCall('GetSetList');
      await page.waitForFunction(() => document.querySelectorAll('#setlist-tracks li').length === 2);
      const rows = await page.locator('#setlist-tracks li').allTextContents();
      assert.match(rows[0], /deadmau5 \u2013 Strobe/);
      assert.match(rows[0], /128 BPM \u00b7 8A \u00b7 Mixxx/);
      assert.match(rows[1], /<img src=x/);
      assert.equal(await page.locator('#setlist-tracks img, #setlist-tracks b').count(), 0);
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      assert.equal(await textOf(page, '#setlist-count'), '2');
      assert.equal(await page.isHidden('#setlist-empty'), true);

      await native.emit('tunewright:track-changed', fixtures.visionResult().currentTrack);
      await native.waitForCall('GetSetList', 2);

      await page.click('#btn-setlist-copy');
      await native.waitForCall('CopySetList');
      await page.waitForFunction(() => document.getElementById('setlist-status').textContent === 'Copied to the clipboard');
      await screenshot(page, 'setlist');
    });
  });

  test('a set list that cannot be written says so instead of the usual hint', async () => {
    const problem = 'Set list: database or disk is full. 2 tracks are kept until they can be written.';
    const handlers = () => ({ GetSetList: () => ({ ...night, problem }) });
    await withPage({ handlers }, async ({ page }) => {
      await page.click('#setlist-toggle');
      await page.waitForFunction((p) => document.getElementById('setlist-status').textContent === p, problem);
      assert.equal(await page.isHidden('#setlist-empty'), true);
    });
    const none = () => ({ GetSetList: () => ({ nights: [], text: '', problem: 'Set list: unable to open database file' }) });
    await withPage({ handlers: none }, async ({ page }) => {
      await page.click('#setlist-toggle');
      await page.waitForFunction(() => document.getElementById('setlist-status').textContent.startsWith('Set list:'));
      assert.equal(await page.isHidden('#setlist-empty'), true);
    });
  });

  test('a failed read says why in the panel', async () => {
    const handlers = () => ({ GetSetList: () => { throw new Error('Set list: disk I/O error'); } });
    await withPage({ handlers }, async ({ page }) => {
      await page.click('#setlist-toggle');
      await page.waitForFunction(() => document.getElementById('setlist-status').textContent === 'Set list: disk I/O error');
      assert.equal(await page.isVisible('#setlist-empty'), true);
    });
  });
});

describe('streaming settings', () => {
  const stream = { serverEnabled: false, serverPort: 9455, textFileEnabled: true, textFilePath: '/run/user/1000/np.txt',
    textTemplate: '{title}' };

  test('fill from the record and go back into it, a bad port keeping the old one', async () => {
    await withPage({ settings: { stream } }, async ({ page, native }) => {
      await page.click('#btn-settings');
      assert.equal(await page.isChecked('#set-server'), false);
      assert.equal(await page.inputValue('#set-port'), '9455');
      assert.equal(await page.isChecked('#set-textfile'), true);
      assert.equal(await page.inputValue('#set-textpath'), '/run/user/1000/np.txt');
      assert.equal(await page.inputValue('#set-template'), '{title}');
      assert.equal(await textOf(page, '#set-server-hint'), 'http://127.0.0.1:9455/overlay, on this computer only');

      await page.click('#set-server');
      await page.fill('#set-port', '9600');
      assert.equal(await textOf(page, '#set-server-hint'), 'http://127.0.0.1:9600/overlay, on this computer only');
      await page.fill('#set-template', '{artist} \u2013 {title} [{key}]');
      await page.click('#btn-settings-save');
      const saved = await native.waitForCall('SaveSettings');
      assert.deepEqual(saved.args[0].stream, { ...stream, serverEnabled: true, serverPort: 9600,
        textTemplate: '{artist} \u2013 {title} [{key}]' });

      await page.click('#btn-settings');
      await page.fill('#set-port', 'ninety');
      await page.click('#btn-settings-save');
      const again = await native.waitForCall('SaveSettings', 2);
      assert.equal(again.args[0].stream.serverPort, 9600);
    });
  });

  test('a record without them stays without them unless one is changed', async () => {
    await withPage({}, async ({ page, native }) => {
      await page.click('#btn-settings');
      await page.click('#btn-settings-save');
      const saved = await native.waitForCall('SaveSettings');
      assert.equal('stream' in saved.args[0], false);
    });
  });
});

describe('notification settings', () => {
  test('off for a record without them, and it goes back without them unless one is switched on', async () => {
    await withPage({}, async ({ page, native }) => {
      await page.click('#btn-settings');
      assert.equal(await page.isChecked('#set-notify-track'), false);
      assert.equal(await page.isChecked('#set-notify-suggestions'), false);
      await page.click('#btn-settings-save');
      const untouched = await native.waitForCall('SaveSettings');
      assert.deepEqual(untouched.args[0], fixtures.settings());

      await page.click('#btn-settings');
      await page.click('#set-notify-suggestions');
      await page.click('#btn-settings-save');
      const saved = await native.waitForCall('SaveSettings', 2);
      assert.deepEqual(saved.args[0].notifications, { trackChanged: false, suggestionsReady: true });
    });
  });

  test('fill from the record and go back into it, other members kept', async () => {
    const notifications = { trackChanged: true, suggestionsReady: false, sound: 'bell' };
    await withPage({ settings: { notifications } }, async ({ page, native }) => {
      await page.click('#btn-settings');
      assert.equal(await page.isChecked('#set-notify-track'), true);
      assert.equal(await page.isChecked('#set-notify-suggestions'), false);
      await page.click('#set-notify-track');
      await page.click('#set-notify-suggestions');
      await page.click('#btn-settings-save');
      const saved = await native.waitForCall('SaveSettings');
      assert.deepEqual(saved.args[0], fixtures.settings({
        notifications: { trackChanged: false, suggestionsReady: true, sound: 'bell' }
      }));
    });
  });
});
