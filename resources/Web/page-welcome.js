/*
 * The first page, before any suggestion: which DJ programs and players run
 * now, that picks from a Mixxx library need no key, and how to add a model
 * (a hosted key, or a server on this computer).
 */
(function () {
  'use strict';

  function byId(id) {
    return document.getElementById(id);
  }

  function list(names) {
    if (names.length <= 1) return names.join('');
    return names.slice(0, -1).join(', ') + ' and ' + names[names.length - 1];
  }

  function foundLine(appState) {
    var detected = Array.isArray(appState.detected)
      ? appState.detected.filter(function (name) { return typeof name === 'string' && name.trim() !== ''; })
      : [];
    if (detected.length) return 'Found now: ' + list(detected) + '.';
    return 'No DJ program or player found yet. Tunewright follows Mixxx, rekordbox, djay Pro, VirtualDJ, Serato ' +
      'and players that share what they play, such as Spotify or a browser.';
  }

  function libraryLine(appState) {
    if (appState.libraryAvailable === true) return 'Your Mixxx library is here: picks from it work without any key.';
    return 'Picks from a Mixxx library work without any key.';
  }

  function modelLine(appState) {
    if (appState.aiAvailable === true) return '';
    return 'For suggestions from a language model, open Settings and add an OpenAI or Tinker API key, or choose ' +
      'an OpenAI-compatible server such as Ollama on this computer, which needs no key.';
  }

  /* Shown on the empty list until the first suggestion arrives; `appState` may be null before GetState answered. */
  function render(appState, firstPage) {
    var box = byId('welcome');
    if (!box) return;
    box.hidden = !firstPage || !appState || typeof appState !== 'object';
    if (box.hidden) return;
    byId('welcome-found').textContent = foundLine(appState);
    byId('welcome-library').textContent = libraryLine(appState);
    byId('welcome-model').textContent = modelLine(appState);
  }

  window.TunewrightWelcome = Object.freeze({ render: render });
})();
