// Listen for tracks in the settings: the music folders, one a line, saved as
// the setting's ":"-separated list, and the input listened to; a folder the
// native side refuses is said and the form keeps what was typed; and how far
// fingerprinting has come, shown with every report and told to screen readers
// only now and then.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { fixtures, launch, withCheckedPage } from './support/harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const withPage = (options, body) => withCheckedPage(browser, options, body);
const shown = (page) => page.locator('#listen-progress').textContent();
const said = (page) => page.locator('#listen-progress-said').textContent();

// The folders (one a line, saved with ":") and the input listened to (trimmed).
const fields = [
  { id: '#set-listen-folders', key: 'listenFolders', stored: '/music/house:/media/usb/Techno',
    shown: '/music/house\n/media/usb/Techno', placeholder: 'your Mixxx library\u2019s folders, else ~/Music',
    typed: '  /music/house  \n\n/music/Disco Edits\n', saved: '/music/house:/music/Disco Edits' },
  { id: '#set-listen-input', key: 'listenInput', stored: 'alsa_input.pci.analog-stereo',
    shown: 'alsa_input.pci.analog-stereo', placeholder: 'what this computer plays',
    typed: '  alsa_input.usb-mixer.analog-stereo ', saved: 'alsa_input.usb-mixer.analog-stereo' },
];

describe('the music folders and the input', () => {
  for (const field of fields) {
    test(`${field.key}: shows the setting, what an empty one means, and saves what was typed`, async () => {
      await withPage({ settings: { listenForTracks: true, [field.key]: field.stored } }, async ({ page, native }) => {
        await page.click('#btn-settings');
        assert.equal(await page.inputValue(field.id), field.shown);
        assert.equal(await page.getAttribute(field.id, 'placeholder'), field.placeholder);
        await page.fill(field.id, field.typed);
        await page.click('#btn-settings-save');
        const saved = await native.waitForCall('SaveSettings');
        assert.deepEqual(saved.args[0], fixtures.settings({ listenForTracks: true, [field.key]: field.saved }));
      });
    });
  }

  test('a record from before them gets each only when it is given', async () => {
    await withPage({}, async ({ page, native }) => {
      await page.click('#btn-settings');
      for (const field of fields) assert.equal(await page.inputValue(field.id), '');
      await page.click('#btn-settings-save');
      const saved = await native.waitForCall('SaveSettings');
      for (const field of fields) assert.equal(field.key in saved.args[0], false, field.key);
    });
  });

  test('a folder the native side refuses is said, and the form keeps what was typed', async () => {
    const handlers = () => ({ SaveSettings: () => { throw new Error('No such folder: /media/usb'); } });
    await withPage({ handlers }, async ({ page }) => {
      await page.click('#btn-settings');
      await page.fill('#set-listen-folders', '/music\n/media/usb');
      await page.click('#btn-settings-save');
      await page.waitForFunction(() => [...document.querySelectorAll('#alerts .alert-text')]
        .some((n) => n.textContent === 'No such folder: /media/usb'));
      assert.ok(await page.isVisible('#view-settings'));
      assert.equal(await page.inputValue('#set-listen-folders'), '/music\n/media/usb');
    });
  });
});

describe('fingerprinting progress', () => {
  test('follows every report beside the switch; a screen reader hears the start and the end', async () => {
    await withPage({ settings: { listenForTracks: true } }, async ({ page, native }) => {
      await page.click('#btn-settings');
      assert.equal(await page.isHidden('#listen-progress'), true, 'nothing before a pass');
      assert.equal(await page.getAttribute('#listen-progress-said', 'aria-live'), 'polite');

      await native.emit('tunewright:fingerprint-progress', { running: true, done: 0, left: 0 });
      assert.equal(await shown(page), 'Looking for new or changed music\u2026');
      assert.equal(await said(page), 'Looking for new or changed music\u2026');

      const steps = [
        [{ running: true, done: 1, left: 41, secondsLeft: 75 }, 'Fingerprinting: 1 file done, 41 left, about 1 min 15 s left'],
        [{ running: true, done: 2, left: 40, secondsLeft: 7300 }, 'Fingerprinting: 2 files done, 40 left, about 2 h 1 min left'],
        [{ running: true, done: 40, left: 2, secondsLeft: 3 }, 'Fingerprinting: 40 files done, 2 left, about 3 s left']
      ];
      for (const [payload, line] of steps) {
        await native.emit('tunewright:fingerprint-progress', payload);
        assert.equal(await shown(page), line);
        assert.equal(await said(page), 'Looking for new or changed music\u2026', 'not told on every file');
      }

      await native.emit('tunewright:fingerprint-progress', { running: false, done: 42, left: 0, tracks: 1204, failed: 1 });
      assert.equal(await shown(page), '1204 tracks fingerprinted; 1 file could not be read');
      assert.equal(await said(page), '1204 tracks fingerprinted; 1 file could not be read');

      await native.emit('tunewright:fingerprint-progress', { running: false, done: 0, left: 0, tracks: 0, failed: 0,
        problem: 'No music folder to fingerprint: name one, or keep your music in ~/Music' });
      assert.equal(await said(page), 'No music folder to fingerprint: name one, or keep your music in ~/Music');
    });
  });
});
