/*
 * The provider settings: which AI answers, and for an OpenAI-compatible
 * server its address, optional key and wait; its Test, and its models in the
 * model field's list. A record without these fields gets them only when one
 * leaves its default.
 */
(function () {
  'use strict';

  var DEFAULTS = { aiProvider: 'auto', compatibleBaseUrl: '', compatibleApiKey: '', compatibleTimeoutSeconds: 120 };
  var PROVIDERS = ['auto', 'openai', 'tinker', 'compatible'];
  var page = null; // { call, draft } from the page once it has wired itself

  function byId(id) {
    return document.getElementById(id);
  }

  function current(config) {
    var out = {};
    Object.keys(DEFAULTS).forEach(function (name) {
      var value = config ? config[name] : undefined;
      out[name] = typeof value === typeof DEFAULTS[name] ? value : DEFAULTS[name];
    });
    if (PROVIDERS.indexOf(out.aiProvider) < 0) out.aiProvider = 'auto';
    return out;
  }

  /* The provider the form chooses now, as the page names it. */
  function providerName(model) {
    var chosen = byId('set-provider') ? byId('set-provider').value : 'auto';
    if (chosen === 'openai') return 'OpenAI';
    if (chosen === 'tinker') return 'Tinker';
    if (chosen === 'compatible') return 'the OpenAI-compatible server';
    return String(model || '').trim().toLowerCase().indexOf('gpt-') === 0 ? 'OpenAI' : 'Tinker';
  }

  function modelHint(model) {
    var name = providerName(model);
    var chosen = byId('set-provider') ? byId('set-provider').value : 'auto';
    return 'Uses ' + name + '.' + (chosen === 'auto' ? ' Names beginning with gpt- go to OpenAI.' : '');
  }

  function renderVisibility() {
    byId('compatible-fields').hidden = byId('set-provider').value !== 'compatible';
  }

  function setResult(text, ok) {
    var node = byId('provider-test-result');
    node.textContent = text;
    node.dataset.ok = ok ? 'true' : 'false';
  }

  function showModels(models) {
    if (!Array.isArray(models)) return;
    var list = byId('model-list');
    var names = models.filter(function (name) { return typeof name === 'string' && name.trim() !== ''; });
    if (!names.length) return;
    while (list.firstChild) list.removeChild(list.firstChild);
    names.forEach(function (name) {
      var option = document.createElement('option');
      option.value = name;
      list.appendChild(option);
    });
  }

  /* The server's models fill the model field's list; a server that cannot be asked leaves it as it is. */
  function askModels() {
    if (!page || byId('set-provider').value !== 'compatible' || byId('set-base-url').value.trim() === '') return;
    page.call('ListModels', [page.draft()]).then(showModels, function () {});
  }

  var testing = false;
  function test() {
    if (!page || testing) return;
    testing = true;
    var button = byId('btn-provider-test');
    button.disabled = true;
    setResult('Asking the server\u2026', true);
    var seconds = Number(byId('set-compatible-timeout').value.trim()) || DEFAULTS.compatibleTimeoutSeconds;
    page.call('TestProvider', [page.draft()], { timeoutMs: (seconds * 2 + 30) * 1000 }).then(function (outcome) {
      if (!outcome || typeof outcome !== 'object') return;
      setResult(typeof outcome.message === 'string' ? outcome.message : '', outcome.ok === true);
      showModels(outcome.models);
    }, function (error) {
      setResult(error && error.message ? error.message : String(error), false);
    }).then(function () {
      testing = false;
      button.disabled = false;
    });
  }

  function fill(config) {
    var values = current(config);
    byId('set-provider').value = values.aiProvider;
    byId('set-base-url').value = values.compatibleBaseUrl;
    byId('set-compatible-key').value = values.compatibleApiKey;
    byId('set-compatible-timeout').value = String(values.compatibleTimeoutSeconds);
    setResult('', true);
    renderVisibility();
    askModels();
  }

  /* Writes the controls into `config` (a copy of the record); a wait that is not a whole number keeps the old one. */
  function collect(config) {
    var values = current(config);
    var seconds = Number(byId('set-compatible-timeout').value.trim());
    var edited = {
      aiProvider: byId('set-provider').value,
      compatibleBaseUrl: byId('set-base-url').value.trim(),
      compatibleApiKey: byId('set-compatible-key').value,
      compatibleTimeoutSeconds: Number.isInteger(seconds) && seconds > 0 ? seconds : values.compatibleTimeoutSeconds
    };
    Object.keys(DEFAULTS).forEach(function (name) {
      if (name in config || edited[name] !== DEFAULTS[name]) config[name] = edited[name];
    });
    return config;
  }

  /* How long the page waits for a suggestion: the server's own wait and a minute for the rest. */
  function suggestTimeoutMs(config, fallback) {
    var values = current(config);
    if (values.aiProvider !== 'compatible') return fallback;
    return Math.max(fallback, (values.compatibleTimeoutSeconds + 60) * 1000);
  }

  function init(hooks) {
    page = hooks;
    byId('btn-provider-test').addEventListener('click', test);
    byId('set-provider').addEventListener('change', function () {
      renderVisibility();
      askModels();
    });
    byId('set-base-url').addEventListener('change', askModels);
  }

  window.TunewrightProviderSettings = Object.freeze({
    fill: fill, collect: collect, init: init, modelHint: modelHint, suggestTimeoutMs: suggestTimeoutMs
  });
})();
