/*
 * Listen for tracks: the music folders (the listenFolders setting, ":" between
 * folders, shown one a line), the input listened to (listenInput) and how far fingerprinting them in the background
 * has come ("tunewright:fingerprint-progress"). The line under the folders
 * follows every report; screen readers hear when a pass starts and ends, and
 * in between at most every half minute.
 */
(function () {
  'use strict';

  var SAY_EVERY_MS = 30000;
  var bridge = window.tunewright;
  var lastSaid = 0;

  function byId(id) {
    return document.getElementById(id);
  }

  function folders(value) {
    return String(typeof value === 'string' ? value : '').split(/[:\n]/).map(function (folder) {
      return folder.trim();
    }).filter(function (folder) { return folder !== ''; });
  }

  function fill(config) {
    byId('set-listen-folders').value = folders(config && config.listenFolders).join('\n');
    byId('set-listen-input').value = config && typeof config.listenInput === 'string' ? config.listenInput : '';
  }

  /* Writes the folders and the input into `config`; a record from before them gets each only when it is given. */
  function collect(config) {
    var joined = folders(byId('set-listen-folders').value).join(':');
    if (typeof config.listenFolders === 'string' || joined !== '') config.listenFolders = joined;
    var input = byId('set-listen-input').value.trim();
    if (typeof config.listenInput === 'string' || input !== '') config.listenInput = input;
    return config;
  }

  function count(value) {
    return Number.isInteger(value) && value >= 0 ? value : 0;
  }

  function duration(seconds) {
    var whole = Math.round(seconds);
    if (whole < 60) return whole + ' s';
    if (whole < 3600) return Math.floor(whole / 60) + ' min ' + (whole % 60) + ' s';
    return Math.floor(whole / 3600) + ' h ' + Math.floor((whole % 3600) / 60) + ' min';
  }

  function plural(n, one, many) {
    return n + ' ' + (n === 1 ? one : many);
  }

  function describe(progress) {
    if (typeof progress.problem === 'string' && progress.problem !== '') return progress.problem;
    var done = count(progress.done);
    var left = count(progress.left);
    if (progress.running === true) {
      if (done === 0 && left === 0) return 'Looking for new or changed music\u2026';
      var line = 'Fingerprinting: ' + plural(done, 'file', 'files') + ' done, ' + left + ' left';
      if (typeof progress.secondsLeft === 'number' && isFinite(progress.secondsLeft) && left > 0) {
        line += ', about ' + duration(progress.secondsLeft) + ' left';
      }
      return line;
    }
    var over = plural(count(progress.tracks), 'track', 'tracks') + ' fingerprinted';
    var failed = count(progress.failed);
    if (failed > 0) over += '; ' + plural(failed, 'file', 'files') + ' could not be read';
    return over;
  }

  function onProgress(progress) {
    if (!progress || typeof progress !== 'object') return;
    var line = describe(progress);
    var shown = byId('listen-progress');
    shown.textContent = line;
    shown.hidden = false;
    var now = Date.now();
    var starting = progress.running === true && count(progress.done) === 0;
    if (progress.running !== true || starting || now - lastSaid >= SAY_EVERY_MS) {
      byId('listen-progress-said').textContent = line;
      lastSaid = now;
    }
  }

  window.TunewrightListenSettings = Object.freeze({ fill: fill, collect: collect });
  if (bridge) bridge.on('tunewright:fingerprint-progress', onProgress);
})();
