// Opens the Tunewright page in headless Chromium with a stand-in native side.
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import * as fixtures from './fixtures.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const sourceDir = resolve(here, '..', '..', '..');
const webDir = join(sourceDir, 'resources', 'Web');
const standInScript = readFileSync(join(here, 'stand-in-native.js'), 'utf8');
const bridgeScript = readFileSync(join(webDir, 'tunewright-bridge.js'), 'utf8');

export const pageURL = pathToFileURL(join(webDir, 'index.html')).href;
export const artifactsDir = process.env.TUNEWRIGHT_WEB_ARTIFACTS || join(sourceDir, 'build', 'tests', 'web', 'artifacts');

export const HOLD = Symbol('hold');

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // try the next name
    }
  }
  throw new Error('No chromium on PATH (set CHROMIUM to its path)');
}

export async function launch() {
  return chromium.launch({ executablePath: findChromium(), headless: true, args: ['--disable-gpu'] });
}

// JSON text for script source, as the native bridge writes it.
export function J(value) {
  return JSON.stringify(value).replace(/\u2028/g, '\\u2028').replace(/\u2029/g, '\\u2029');
}

export const scripts = {
  resolve: (id, value) =>
    value === null || value === undefined
      ? `window.__tunewrightResolve(${J(id)}, null);`
      : `window.__tunewrightResolve(${J(id)}, ${J(value)});`,
  reject: (id, message) => `window.__tunewrightReject(${J(id)}, ${J(message)});`,
  emit: (name, payload) => `window.__tunewrightEmit(${J(name)}, ${payload === undefined ? 'null' : J(payload)});`,
  titlebarInset: (px) => `document.documentElement.style.setProperty('--macos-titlebar-inset', '${px.toFixed(1)}px');`
};

// Answers each method like the bridge: a handler returns a value (resolve), throws
// (reject with its message) or returns HOLD (the test answers later).
export class StandInNative {
  constructor(page, state) {
    this.page = page;
    this.messages = [];
    this.held = [];
    this.saved = [];
    this.opened = [];
    this.waiters = [];
    this.state = state;
    this.handlers = {
      GetSettings: () => this.state.settings,
      SaveSettings: (args) => {
        this.saved.push(args[0]);
        this.state.settings = args[0];
        return null;
      },
      GetAppInfo: () => fixtures.appInfo,
      CheckForUpdate: () => this.state.updateInfo,
      GetState: () => this.state.appState,
      StartAutoDetection: () => null,
      SuggestTracks: () => this.state.visionResult,
      RestoreWindow: () => null,
      StartCompactDrag: () => null,
      EndCompactDrag: () => null,
      BringToFront: () => null,
      ShowAbout: () => null,
      Quit: () => null,
      WindowMinimise: () => null,
      GetSetList: () => this.state.setList || { nights: [], text: '' },
      GetAppearance: () => this.state.appearance,
      CopySetList: () => null,
      CancelSuggestions: () => null,
      ListModels: () => [],
      TestProvider: () => ({ ok: false, models: [], message: '' }),
      BrowserOpenURL: (args) => {
        if (typeof args[0] !== 'string') throw new Error('Invalid arguments');
        this.opened.push(args[0]);
        return null;
      }
    };
  }

  async receive(message) {
    if (typeof message !== 'object' || message === null) return;
    if (typeof message.id !== 'string' || typeof message.method !== 'string') return;
    this.messages.push(message);
    this.waiters = this.waiters.filter((waiter) => !waiter.check());
    const handler = this.handlers[message.method];
    if (!handler) return this.reject(message.id, 'Unknown method ' + message.method);
    let value;
    try {
      value = await handler(Array.isArray(message.args) ? message.args : [], message);
    } catch (error) {
      return this.reject(message.id, error.message);
    }
    if (value === HOLD) {
      this.held.push(message);
      return;
    }
    return this.resolve(message.id, value);
  }

  run(text) {
    return this.page.evaluate(text);
  }

  resolve(id, value) {
    return this.run(scripts.resolve(id, value));
  }

  reject(id, message) {
    return this.run(scripts.reject(id, message));
  }

  emit(name, payload) {
    return this.run(scripts.emit(name, payload));
  }

  calls(method) {
    return this.messages.filter((m) => m.method === method);
  }

  // Resolves once `count` requests of `method` have arrived.
  waitForCall(method, count = 1) {
    return new Promise((resolvePromise) => {
      const waiter = {
        check: () => {
          const matching = this.calls(method);
          if (matching.length < count) return false;
          resolvePromise(matching[count - 1]);
          return true;
        }
      };
      if (!waiter.check()) this.waiters.push(waiter);
    });
  }

  takeHeld(method) {
    const index = this.held.findIndex((m) => m.method === method);
    if (index < 0) throw new Error('No held request for ' + method);
    return this.held.splice(index, 1)[0];
  }
}

// A fresh page at the window's size with the stand-in native side; waits for
// the requests the page makes when it loads to be answered.
export async function openPage(browser, options = {}) {
  const state = {
    settings: fixtures.settings(options.settings),
    appState: fixtures.appState(options.appState),
    visionResult: fixtures.visionResult(),
    updateInfo: fixtures.updateInfo(),
    appearance: { prefersDark: false, ...options.appearance }
  };
  const context = await browser.newContext({
    viewport: options.viewport || { width: 461, height: 592 },
    deviceScaleFactor: options.scale || 1,
    reducedMotion: options.reducedMotion || 'reduce',
    colorScheme: options.colorScheme || 'light'
  });
  const page = await context.newPage();
  const native = new StandInNative(page, state);
  if (options.handlers) Object.assign(native.handlers, options.handlers(native));
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(error));
  await page.exposeFunction('__standInPost', (message) => {
    native.receive(message).catch((error) => pageErrors.push(error));
  });
  await page.addInitScript({ content: standInScript });
  await page.addInitScript({ content: bridgeScript });
  if (options.afterBridge) await page.addInitScript({ content: options.afterBridge });
  await page.goto(pageURL);
  await Promise.all(['GetSettings', 'GetState', 'GetAppInfo', 'StartAutoDetection'].map((m) => native.waitForCall(m)));
  if (options.settle !== false) await page.waitForFunction(() => window.tunewright.pendingCount() === 0);
  return { page, native, context, pageErrors, close: () => context.close() };
}

// Runs `body` on a fresh page, then checks that the page neither threw nor broke
// its content security policy.
export async function withCheckedPage(browser, options, body) {
  const session = await openPage(browser, options);
  try {
    await body(session);
    assert.deepEqual(session.pageErrors, [], 'the page threw');
    assert.deepEqual(await session.page.evaluate(() => window.__standIn.violations), [], 'content security policy violated');
  } finally {
    await session.close();
  }
}

export async function screenshot(page, name, options = {}) {
  mkdirSync(artifactsDir, { recursive: true });
  const path = join(artifactsDir, name + '.png');
  await page.screenshot({ path, ...options });
  return path;
}

export { fixtures };
