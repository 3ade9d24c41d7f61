/*
 * The Streaming settings (overlay server, now-playing text file): filled from
 * and written back into the "stream" part of the settings record. A record
 * without that part gets one only when a control leaves its default.
 */
(function () {
  'use strict';

  var DEFAULTS = { serverEnabled: false, serverPort: 9455, textFileEnabled: false, textFilePath: '', textTemplate: '{artist} - {title}' };

  function byId(id) {
    return document.getElementById(id);
  }

  function current(config) {
    var stream = config && config.stream && typeof config.stream === 'object' ? config.stream : {};
    var out = {};
    Object.keys(DEFAULTS).forEach(function (name) {
      out[name] = typeof stream[name] === typeof DEFAULTS[name] ? stream[name] : DEFAULTS[name];
    });
    return out;
  }

  function renderHint(port) {
    byId('set-server-hint').textContent = 'http://127.0.0.1:' + port + '/overlay, on this computer only';
  }

  function fill(config) {
    var stream = current(config);
    byId('set-server').checked = stream.serverEnabled === true;
    byId('set-port').value = String(stream.serverPort);
    byId('set-textfile').checked = stream.textFileEnabled === true;
    byId('set-textpath').value = stream.textFilePath;
    byId('set-template').value = stream.textTemplate;
    renderHint(stream.serverPort);
  }

  /* Writes the controls into `config` (a copy of the record); a port that is not a number keeps the old one. */
  function collect(config) {
    var stream = current(config);
    var port = Number(byId('set-port').value.trim());
    var edited = {
      serverEnabled: byId('set-server').checked,
      serverPort: Number.isInteger(port) && port > 0 ? port : stream.serverPort,
      textFileEnabled: byId('set-textfile').checked,
      textFilePath: byId('set-textpath').value.trim(),
      textTemplate: byId('set-template').value === '' ? DEFAULTS.textTemplate : byId('set-template').value
    };
    var changed = Object.keys(DEFAULTS).some(function (name) { return edited[name] !== DEFAULTS[name]; });
    if (config.stream && typeof config.stream === 'object') {
      Object.keys(edited).forEach(function (name) { config.stream[name] = edited[name]; });
    } else if (changed) {
      config.stream = edited;
    }
    return config;
  }

  window.TunewrightStreamSettings = Object.freeze({ fill: fill, collect: collect });
  document.addEventListener('input', function (event) {
    if (event.target && event.target.id === 'set-port') renderHint(event.target.value.trim() || '9455');
  });
})();
