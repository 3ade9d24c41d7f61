// The overlay page served by the real local server (a stand-in program drives
// its feed from standard input) in headless Chromium.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { launch, screenshot } from './support/harness.mjs';
import { figureProblems } from './support/figures.mjs';

const MARKUP = '<img src=x onerror="window.__pwned=1"><b>Bold</b>';

let browser;
let server;
let port;
let lines;
// The stand-in keeps the covers it finds here, as the program keeps them in the user's cache.
const cacheHome = mkdtempSync(join(tmpdir(), 'tunewright-overlay-cache-'));
const coverFile = new URL('./support/cover.png', import.meta.url);

function nextLine() {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the stand-in server said nothing')), 10000);
    lines.once('line', (line) => { clearTimeout(timer); resolve(line); });
  });
}

async function send(command) {
  server.stdin.write(command + '\n');
  assert.equal(await nextLine(), 'ok');
}

const changed = (track) => send('changed ' + JSON.stringify({
  song: '', artist: '', album: '', bpm: 0, key: '', genre: '', energy: 0, other: '', confidence: 100, ...track
}));

before(async () => {
  const program = process.env.TUNEWRIGHT_STREAM_STAND_IN;
  assert.ok(program, 'TUNEWRIGHT_STREAM_STAND_IN names the stand-in server');
  server = spawn(program, [new URL('../../resources/Overlay', import.meta.url).pathname], {
    stdio: ['pipe', 'pipe', 'inherit'], env: { ...process.env, XDG_CACHE_HOME: cacheHome }
  });
  lines = createInterface({ input: server.stdout });
  const first = await nextLine();
  port = Number(first.replace('port ', ''));
  assert.ok(port > 0, first);
  browser = await launch();
});

after(async () => {
  await browser?.close();
  if (server) {
    server.stdin.end('quit\n');
    await new Promise((resolve) => server.once('exit', resolve));
  }
  rmSync(cacheHome, { recursive: true, force: true });
});

async function withOverlay(query, body) {
  const context = await browser.newContext({ viewport: { width: 800, height: 200 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective));
  });
  try {
    await page.goto(`http://127.0.0.1:${port}/overlay${query}`);
    await body(page);
    assert.deepEqual(errors, [], 'the overlay threw');
    assert.deepEqual(await page.evaluate(() => window.__violations), [], 'content security policy violated');
  } finally {
    await context.close();
  }
}

const state = (page) => page.getAttribute('#card', 'data-state');
const waitForState = (page, value) =>
  page.waitForFunction((v) => document.getElementById('card').dataset.state === v, value);

describe('overlay', () => {
  test('is transparent, hidden while nothing is on air, shows the track as text and hides on stop', async () => {
    await send('stopped');
    await withOverlay('', async (page) => {
      assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgba(0, 0, 0, 0)');
      assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor), 'rgba(0, 0, 0, 0)');
      await page.waitForTimeout(100);
      assert.equal(await state(page), 'hidden');

      await changed({ song: MARKUP, artist: 'deadmau5', bpm: 128, key: '8A' });
      await waitForState(page, 'shown');
      assert.equal(await page.textContent('#title'), MARKUP);
      assert.equal(await page.textContent('#artist'), 'deadmau5');
      assert.equal(await page.textContent('#bpm'), '128 BPM');
      assert.equal(await page.textContent('#key'), '8A');
      assert.equal(await page.locator('#card img:not(#cover), #card b').count(), 0);
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      await page.waitForTimeout(350); // the fade in
      await screenshot(page, 'overlay-dark');

      // Another track: a short fade out, then the new text.
      await changed({ song: 'Ghosts n Stuff', artist: 'deadmau5', bpm: 127.5, key: '11B' });
      await waitForState(page, 'changing');
      await waitForState(page, 'shown');
      assert.equal(await page.textContent('#title'), 'Ghosts n Stuff');
      assert.equal(await page.textContent('#bpm'), '127.5 BPM');

      await send('stopped');
      await waitForState(page, 'hidden');
    });
  });

  test('a page opened while a track is on air shows it at once', async () => {
    await changed({ song: 'Strobe', artist: 'deadmau5', bpm: 128, key: '8A' });
    await withOverlay('', async (page) => {
      await waitForState(page, 'shown');
      assert.equal(await page.textContent('#title'), 'Strobe');
    });
  });

  test('takes its theme, fields and alignment from the address and ignores what it does not know', async () => {
    await changed({ song: 'Strobe', artist: 'deadmau5', album: 'Album', bpm: 128, key: '8A' });
    await withOverlay('?theme=light&fields=title,key,album&align=right', async (page) => {
      await waitForState(page, 'shown');
      assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
      assert.equal(await page.getAttribute('html', 'data-align'), 'right');
      assert.equal(await page.isVisible('#title'), true);
      assert.equal(await page.isVisible('#key'), true);
      assert.equal(await page.isVisible('#album'), true);
      assert.equal(await page.isVisible('#artist'), false);
      assert.equal(await page.isVisible('#bpm'), false);
      const box = await page.locator('#card').boundingBox();
      assert.ok(box.x + box.width > 700, 'aligned right');
      await page.waitForTimeout(350);
      await screenshot(page, 'overlay-light-right');
    });
    await withOverlay('?theme=%3Cscript%3E&fields=nonsense,&align=sideways', async (page) => {
      await waitForState(page, 'shown');
      assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');
      assert.equal(await page.getAttribute('html', 'data-align'), 'left');
      assert.equal(await page.isVisible('#artist'), true);
      assert.equal(await page.isVisible('#album'), false);
    });
  });

  test('comes back by itself after the server refused it, once there is room again', async () => {
    await changed({ song: 'Strobe', artist: 'deadmau5', bpm: 128, key: '8A' });
    await withOverlay('', async (page) => {
      await waitForState(page, 'shown');
      // The server restarts with every place taken: the stream ends, the
      // browser's own retry is refused.
      const refused = page.waitForResponse((r) => r.url().endsWith('/events') && r.status() === 503, { timeout: 20000 });
      await send('restart 0');
      await refused;
      await waitForState(page, 'hidden');
      await send('restart 32');
      await changed({ song: 'Ghosts n Stuff', artist: 'deadmau5', bpm: 128, key: '8A' });
      await page.waitForFunction(() => document.getElementById('title').textContent === 'Ghosts n Stuff', null, { timeout: 20000 });
      assert.equal(await state(page), 'shown');
    });
  });

  test('keeps the tempo and the key whole and apart in every browser source from a narrow one up; a long title gives way', async () => {
    const song = 'Ghosts \u2019n\u2019 Stuff (feat. Rob Swire) [Nero Remix \u2013 Extended Version]';
    await withOverlay('?fields=cover,title,artist,album,bpm,key', async (page) => {
      const faults = [];
      for (const [bpm, key] of [[174.5, '12A'], [199.5, '10B']]) {
        await changed({ song: song + key, artist: 'Above & Beyond pres. OceanLab feat. Justine Suissa', album: 'Anjunabeats Volume Seventeen', bpm, key });
        await send('cover ' + coverFile.href);
        await page.waitForFunction((k) => document.getElementById('key').textContent === k &&
          document.getElementById('card').dataset.state === 'shown' && !document.getElementById('cover').hidden, key);
        for (const [width, height] of [[240, 400], [320, 180], [400, 200], [480, 120], [640, 200], [800, 200], [1280, 720], [1920, 1080], [3840, 2160]]) {
          await page.setViewportSize({ width, height });
          const card = [{ name: 'card', container: '#card', figures: ['#bpm', '#key'], boxes: ['.chip', '.cover'] }];
          faults.push(...(await page.evaluate(figureProblems, card)).map((p) => `${width}×${height}: ${p}`));
        }
      }
      await page.setViewportSize({ width: 320, height: 180 });
      await page.waitForTimeout(350);
      await screenshot(page, 'overlay-narrow');
      assert.deepEqual(faults, []);
    });
  });

  test('shows the cover of the track when asked to, from the server\'s own /cover', async () => {
    await changed({ song: 'Strobe', artist: 'deadmau5', bpm: 128, key: '8A' });
    await send('cover ' + coverFile.href);
    await withOverlay('?fields=cover,title,artist', async (page) => {
      await waitForState(page, 'shown');
      await page.waitForFunction(() => !document.getElementById('cover').hidden);
      assert.equal(await page.evaluate(() => document.getElementById('cover').naturalWidth), 96);
      assert.match(await page.getAttribute('#cover', 'src'), /^\/cover\?v=[0-9a-f]{16}$/);
      const cover = await page.locator('#cover').boundingBox();
      const title = await page.locator('#title').boundingBox();
      assert.ok(cover.x + cover.width <= title.x, 'left of the title');
      const served = await page.evaluate(async () => {
        const answer = await fetch('/cover');
        return { type: answer.headers.get('Content-Type'), cache: answer.headers.get('Cache-Control'),
          bytes: [...new Uint8Array(await answer.arrayBuffer())] };
      });
      assert.equal(served.type, 'image/png');
      assert.equal(served.cache, 'no-store');
      assert.deepEqual(Buffer.from(served.bytes), readFileSync(coverFile), 'the bytes as cached');
      const json = await page.evaluate(async () => (await (await fetch('/now-playing.json')).json()).track.cover);
      assert.equal(json, await page.getAttribute('#cover', 'src'));
      await page.waitForTimeout(350);
      await screenshot(page, 'overlay-cover');

      // A next track without a picture (an address that is not one) shows none.
      await changed({ song: 'Ghosts n Stuff', artist: 'deadmau5', bpm: 128, key: '8A' });
      await send('cover file:///etc/passwd');
      await page.waitForFunction(() => document.getElementById('title').textContent === 'Ghosts n Stuff');
      assert.equal(await page.isHidden('#cover'), true);
      assert.equal(await page.evaluate(async () => (await fetch('/cover')).status), 404);
    });
    await send('cover ' + coverFile.href);
    await withOverlay('', async (page) => {
      await waitForState(page, 'shown');
      await page.waitForTimeout(100);
      assert.equal(await page.isHidden('#cover'), true, 'only when the address asks for it');
    });
  });
});
