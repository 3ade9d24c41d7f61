// The cover in the now-playing card, in headless Chromium with the stand-in
// native side: the picture the native side hands over as a data: URL, the
// neutral placeholder whenever there is none or it does not decode.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { HOLD, fixtures, launch, screenshot, withCheckedPage } from './support/harness.mjs';

const coverUrl = 'data:image/png;base64,' + readFileSync(new URL('./support/cover.png', import.meta.url)).toString('base64');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// The page with a native side whose GetCover answers `cover()`.
const withCover = (cover, options, body) => withCheckedPage(browser, {
  ...options,
  handlers: () => ({ GetCover: () => cover() })
}, body);

const coverState = (page) => page.getAttribute('#np-cover-frame', 'data-cover');
const waitForCover = (page, value) =>
  page.waitForFunction((v) => document.getElementById('np-cover-frame').dataset.cover === v, value);
// A broken image shows as a box with an icon: the card must never have one.
const noBrokenImage = (page) => page.evaluate(() =>
  [...document.querySelectorAll('#now-playing img')].every((img) => img.hidden || (img.complete && img.naturalWidth > 0)));

async function putOnAir(native, version = '/cover?v=0001') {
  await native.emit('tunewright:track-changed', fixtures.track());
  await native.emit('tunewright:cover-changed', { cover: version });
}

describe('the cover in the card', () => {
  for (const theme of ['dark', 'light']) {
    test(`shows the track's cover left of its title (${theme})`, async () => {
      await withCover(() => coverUrl, { settings: { theme } }, async ({ page, native }) => {
        assert.equal(await coverState(page), 'none', 'a placeholder before any track');
        assert.equal(await page.isHidden('#np-cover'), true);
        await putOnAir(native);
        await waitForCover(page, 'shown');
        assert.equal(native.calls('GetCover').length, 1);
        assert.equal(await page.evaluate(() => document.getElementById('np-cover').naturalWidth), 96);
        const cover = await page.locator('#np-cover').boundingBox();
        const title = await page.locator('#np-title').boundingBox();
        assert.ok(cover.width >= 40 && cover.width <= 72, `a small picture (${cover.width} px)`);
        assert.ok(cover.x + cover.width <= title.x, 'left of the title');
        assert.ok(await noBrokenImage(page));
        await screenshot(page, `cover-${theme}`, { clip: { x: 0, y: 0, width: 461, height: 200 } });
      });
    });
  }

  test('goes back to the placeholder for a track without one, a new track and a stop', async () => {
    await withCover(() => coverUrl, {}, async ({ page, native }) => {
      await putOnAir(native);
      await waitForCover(page, 'shown');
      await native.emit('tunewright:cover-changed', { cover: null });
      await waitForCover(page, 'none');
      assert.equal(await page.isHidden('#np-cover'), true);

      await putOnAir(native, '/cover?v=0002');
      await waitForCover(page, 'shown');
      await native.emit('tunewright:track-changed', fixtures.track({ song: 'Ghosts n Stuff' }));
      await waitForCover(page, 'none');
      await putOnAir(native, '/cover?v=0003');
      await waitForCover(page, 'shown');
      await native.emit('tunewright:track-stopped', null);
      await waitForCover(page, 'none');
      assert.ok(await noBrokenImage(page));
    });
  });

  test('never shows a broken image: bytes that do not decode, another kind of address, a failure', async () => {
    for (const answer of [
      () => 'data:image/png;base64,AAAAAAAA',
      () => 'https://example.org/cover.png',
      () => 'file:///etc/passwd',
      () => null,
      () => { throw new Error('No cover'); }
    ]) {
      await withCover(answer, {}, async ({ page, native }) => {
        const requests = [];
        page.on('request', (request) => { if (!request.url().startsWith('data:')) requests.push(request.url()); });
        await putOnAir(native);
        await native.waitForCall('GetCover');
        await page.waitForFunction(() => window.tunewright.pendingCount() === 0);
        await page.waitForTimeout(50); // a data: URL decodes at once
        assert.equal(await coverState(page), 'none', String(answer));
        assert.ok(await noBrokenImage(page), String(answer));
        assert.deepEqual(requests, [], 'nothing fetched');
      });
    }
  });

  test('an answer for the track before is dropped', async () => {
    let held = true;
    await withCover(() => (held ? HOLD : coverUrl), {}, async ({ page, native }) => {
      await putOnAir(native);
      const first = await native.waitForCall('GetCover');
      await native.emit('tunewright:track-changed', fixtures.track({ song: 'Ghosts n Stuff' }));
      await native.resolve(native.takeHeld('GetCover').id, coverUrl);
      assert.equal(first.method, 'GetCover');
      await page.waitForTimeout(50);
      assert.equal(await coverState(page), 'none');
      held = false;
      await native.emit('tunewright:cover-changed', { cover: '/cover?v=0002' });
      await waitForCover(page, 'shown');
    });
  });
});
