// The AI provider in the page: the OpenAI-compatible server's settings and
// Test, cancelling a suggestion that waits for a slow model, and the first
// page of a newcomer without a key.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { HOLD, fixtures, launch, withCheckedPage } from './support/harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const withPage = (options, body) => withCheckedPage(browser, options, body);
const textOf = (page, selector) => page.locator(selector).first().textContent();
const options = (page) => page.locator('#model-list option').evaluateAll((nodes) => nodes.map((n) => n.value));

const LOCAL = 'http://127.0.0.1:11434/v1';

describe('provider settings', () => {
  test('a local server: its fields show for it, Test says what came back and fills the model list, save sends it', async () => {
    const handlers = () => ({
      TestProvider: (args) => ({
        ok: args[0].compatibleBaseUrl === LOCAL,
        models: ['llama3.2:3b', 'qwen2.5:7b'],
        message: 'The server lists 2 models (llama3.2:3b, qwen2.5:7b). llama3.2:3b answered \u201cOK\u201d in 1.2 s.'
      })
    });
    await withPage({ handlers }, async ({ page, native }) => {
      await page.click('#btn-settings');
      assert.equal(await page.inputValue('#set-provider'), 'auto');
      assert.ok(await page.isHidden('#compatible-fields'));
      assert.match(await textOf(page, '#set-model-hint'), /Names beginning with gpt- go to OpenAI/);

      await page.selectOption('#set-provider', 'compatible');
      assert.ok(await page.isVisible('#compatible-fields'));
      assert.equal(await textOf(page, '#set-model-hint'), 'Uses the OpenAI-compatible server.');
      assert.equal(await page.getAttribute('#set-compatible-key', 'type'), 'password');
      assert.equal(await page.inputValue('#set-compatible-timeout'), '120');
      await page.fill('#set-base-url', LOCAL);
      await page.fill('#set-model', 'llama3.2:3b');
      await page.click('#btn-provider-test');
      const asked = await native.waitForCall('TestProvider');
      assert.equal(asked.args[0].aiProvider, 'compatible', 'the form as it is, not saved yet');
      assert.equal(asked.args[0].aiModel, 'llama3.2:3b');
      assert.equal(native.saved.length, 0);
      await page.waitForFunction(() => document.getElementById('provider-test-result').dataset.ok === 'true');
      assert.match(await textOf(page, '#provider-test-result'), /llama3\.2:3b answered “OK” in 1\.2 s\./);
      assert.deepEqual(await options(page), ['llama3.2:3b', 'qwen2.5:7b']);

      await page.fill('#set-compatible-timeout', '300');
      await page.click('#btn-settings-save');
      const saved = await native.waitForCall('SaveSettings');
      assert.deepEqual(saved.args[0], fixtures.settings({
        aiProvider: 'compatible', compatibleBaseUrl: LOCAL, compatibleTimeoutSeconds: 300,
        aiModel: 'llama3.2:3b'
      }), 'a record without the provider fields gets those that left their defaults');
    });
  });

  test('a record with a local server fills the fields and asks the server for its models', async () => {
    const settings = { aiProvider: 'compatible', compatibleBaseUrl: LOCAL, compatibleApiKey: 'sk-local', compatibleTimeoutSeconds: 90 };
    const handlers = () => ({ ListModels: (args) => (args[0].compatibleBaseUrl === LOCAL ? ['mistral:7b'] : []) });
    await withPage({ settings, handlers }, async ({ page, native }) => {
      await page.click('#btn-settings');
      assert.ok(await page.isVisible('#compatible-fields'));
      assert.equal(await page.inputValue('#set-base-url'), LOCAL);
      assert.equal(await page.inputValue('#set-compatible-key'), 'sk-local');
      assert.equal(await page.inputValue('#set-compatible-timeout'), '90');
      await native.waitForCall('ListModels');
      await page.waitForFunction(() => document.querySelectorAll('#model-list option').length === 1);
      assert.deepEqual(await options(page), ['mistral:7b']);
      await page.fill('#set-compatible-timeout', 'soon');
      await page.click('#btn-settings-save');
      const saved = await native.waitForCall('SaveSettings');
      assert.deepEqual(saved.args[0], fixtures.settings(settings), 'a wait that is no number keeps the old one');
    });
  });

  test('a failed Test says why and the button works again', async () => {
    const handlers = () => ({ TestProvider: () => { throw new Error('Invalid arguments'); } });
    await withPage({ handlers }, async ({ page, native }) => {
      await page.click('#btn-settings');
      await page.selectOption('#set-provider', 'compatible');
      await page.click('#btn-provider-test');
      await page.waitForFunction(() => document.getElementById('provider-test-result').textContent === 'Invalid arguments');
      assert.equal(await page.getAttribute('#provider-test-result', 'data-ok'), 'false');
      await page.waitForSelector('#btn-provider-test:not([disabled])');
      await page.click('#btn-provider-test');
      await native.waitForCall('TestProvider', 2);
    });
  });
});

describe('waiting for a model', () => {
  test('a suggestion that waits can be cancelled; the cancel is no error', async () => {
    const handlers = () => ({ SuggestTracks: () => HOLD });
    await withPage({ handlers }, async ({ page, native }) => {
      assert.ok(await page.isHidden('#btn-cancel-suggest'));
      await page.click('#btn-suggest');
      await native.waitForCall('SuggestTracks');
      await page.waitForSelector('#btn-cancel-suggest:not([hidden])');
      await page.click('#btn-cancel-suggest');
      await native.waitForCall('CancelSuggestions');
      await native.reject(native.takeHeld('SuggestTracks').id, 'Suggestions cancelled');
      await page.waitForSelector('#btn-suggest:not([disabled])');
      assert.ok(await page.isHidden('#btn-cancel-suggest'));
      assert.deepEqual(await page.locator('#alerts .alert-text').allTextContents(), []);
      assert.equal(await textOf(page, '#toast'), 'Suggestions cancelled');
    });
  });

  test('automatic suggestions on their way can be cancelled too', async () => {
    await withPage({}, async ({ page, native }) => {
      await native.emit('tunewright:track-changed', fixtures.track());
      await page.waitForSelector('#btn-cancel-suggest:not([hidden])');
      await page.click('#btn-cancel-suggest');
      await native.waitForCall('CancelSuggestions');
      await page.waitForSelector('#btn-cancel-suggest[hidden]', { state: 'attached' });
      assert.equal(await textOf(page, '#suggest-label'), 'Suggest next tracks');
    });
  });
});

describe('first page', () => {
  test('says what runs, that library picks need no key and how to add a model; never "API key required" beside picks', async () => {
    const appState = { aiAvailable: false, essentiaAvailable: false, provider: 'Library picks ready', libraryAvailable: true, detected: ['Mixxx', 'Spotify'] };
    await withPage({ appState }, async ({ page, native }) => {
      assert.ok(await page.isVisible('#welcome'));
      assert.equal(await textOf(page, '#welcome-found'), 'Found now: Mixxx and Spotify.');
      assert.equal(await textOf(page, '#welcome-library'), 'Your Mixxx library is here: picks from it work without any key.');
      assert.match(await textOf(page, '#welcome-model'), /OpenAI or Tinker API key, or choose an OpenAI-compatible server such as Ollama/);
      assert.equal(await textOf(page, '#recs-empty-title'), 'Library picks need no key');
      assert.equal(await page.getAttribute('#status-provider', 'data-ok'), 'yes');
      assert.equal(await textOf(page, '#status-provider .status-text'), 'Library picks ready');

      await native.emit('tunewright:suggestions-ready', fixtures.visionResult({
        source: 'Mixxx Current Track + Mixxx Library',
        notice: 'Detected through Mixxx current-track metadata. No Tinker API key is set, so these picks come from your Mixxx library.'
      }));
      await page.waitForFunction(() => document.querySelectorAll('#recommendations .rec').length === 10);
      assert.ok(await page.isHidden('#welcome'));
      assert.doesNotMatch(await page.locator('body').innerText(), /API key required/);
    });
  });

  test('with nothing found and no library it names what it follows', async () => {
    const appState = { aiAvailable: false, essentiaAvailable: false, provider: 'API key required', libraryAvailable: false, detected: [] };
    await withPage({ appState }, async ({ page }) => {
      assert.match(await textOf(page, '#welcome-found'), /^No DJ program or player found yet\. Tunewright follows Mixxx, rekordbox/);
      assert.equal(await textOf(page, '#welcome-library'), 'Picks from a Mixxx library work without any key.');
      assert.equal(await textOf(page, '#recs-empty-title'), 'Add an API key to get suggestions');
    });
  });

  test('with a model ready it only says what runs', async () => {
    await withPage({ appState: { detected: ['Mixxx'] } }, async ({ page }) => {
      assert.equal(await textOf(page, '#welcome-found'), 'Found now: Mixxx.');
      assert.ok(await page.locator('#welcome-model').evaluate((n) => getComputedStyle(n).display === 'none'));
    });
  });
});
