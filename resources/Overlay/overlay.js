/*
 * The overlay: the track on air from the local server's event stream. Options
 * in the address: ?theme=dark|light&fields=cover,title,artist,album,bpm,key&align=left|center|right
 * (the cover only when asked for; it comes from this server's /cover alone).
 * Every text from outside becomes a text node; nothing here parses HTML.
 */
(function () {
  'use strict';

  var FIELDS = ['cover', 'title', 'artist', 'album', 'bpm', 'key'];
  var DEFAULT_FIELDS = ['title', 'artist', 'bpm', 'key'];
  var THEMES = ['dark', 'light'];
  var ALIGNS = ['left', 'center', 'right'];
  var CHANGE_MS = 300;

  function option(params, name, allowed, fallback) {
    var value = params.get(name);
    return allowed.indexOf(value) >= 0 ? value : fallback;
  }

  function chosenFields(params) {
    var text = params.get('fields');
    if (!text) return DEFAULT_FIELDS;
    var chosen = text.split(',').map(function (f) { return f.trim(); }).filter(function (f) { return FIELDS.indexOf(f) >= 0; });
    return chosen.length ? chosen : DEFAULT_FIELDS;
  }

  function text(value) {
    return typeof value === 'string' ? value : '';
  }

  function bpmText(value) {
    if (typeof value !== 'number' || !isFinite(value) || value <= 0) return '';
    var rounded = Math.round(value);
    return (Math.abs(value - rounded) <= 0.05 + 1e-9 ? String(rounded) : value.toFixed(1)) + ' BPM';
  }

  var params = new URLSearchParams(window.location.search);
  var root = document.documentElement;
  root.dataset.theme = option(params, 'theme', THEMES, 'dark');
  root.dataset.align = option(params, 'align', ALIGNS, 'left');
  var fields = chosenFields(params);
  FIELDS.forEach(function (name) {
    document.getElementById(name).dataset.off = fields.indexOf(name) >= 0 ? 'false' : 'true';
  });

  var card = document.getElementById('card');
  var pending = null;
  var shown = null; // the fingerprint of what the card shows

  function fill(track) {
    document.getElementById('title').textContent = text(track.song);
    document.getElementById('artist').textContent = text(track.artist);
    document.getElementById('album').textContent = text(track.album);
    document.getElementById('bpm').textContent = bpmText(track.bpm);
    document.getElementById('key').textContent = text(track.key);
  }

  function show(track) {
    if (!track || typeof track !== 'object') return hide();
    var fingerprint = text(track.song) + '\u0000' + text(track.artist);
    if (pending) clearTimeout(pending);
    pending = null;
    if (card.dataset.state === 'hidden' || shown === null) {
      fill(track);
      shown = fingerprint;
      card.dataset.state = 'shown';
      return;
    }
    // A short fade between two tracks.
    card.dataset.state = 'changing';
    pending = setTimeout(function () {
      pending = null;
      fill(track);
      shown = fingerprint;
      card.dataset.state = 'shown';
    }, CHANGE_MS);
  }

  function hide() {
    if (pending) clearTimeout(pending);
    pending = null;
    shown = null;
    card.dataset.state = 'hidden';
  }

  // Shown once it has loaded; a track without one, or a picture that does
  // not load, shows none rather than a broken image.
  var cover = document.getElementById('cover');
  cover.addEventListener('load', function () { cover.hidden = false; });
  cover.addEventListener('error', function () { cover.hidden = true; });

  function noCover() {
    cover.hidden = true;
    cover.removeAttribute('src');
  }

  function showCover(payload) {
    var path = payload && typeof payload === 'object' && typeof payload.cover === 'string' ? payload.cover : '';
    if (fields.indexOf('cover') < 0 || path.indexOf('/cover?v=') !== 0) return noCover();
    if (cover.getAttribute('src') === path) return;
    cover.hidden = true;
    cover.src = path;
  }

  function parse(event) {
    try {
      return JSON.parse(event.data);
    } catch (e) {
      return null;
    }
  }

  // The browser retries a stream that broke, but gives up for good on a
  // refusal (a 503 while the server is full, an error page): then the overlay
  // tries again itself, waiting longer each time, so it always comes back.
  var RETRY_FIRST_MS = 1000;
  var RETRY_MOST_MS = 15000;
  var retryMs = RETRY_FIRST_MS;

  function connect() {
    var source = new EventSource('/events');
    source.addEventListener('open', function () { retryMs = RETRY_FIRST_MS; });
    source.addEventListener('tunewright:track-changed', function (event) { noCover(); show(parse(event)); });
    // The same track, its tempo or key found: its cover stays.
    source.addEventListener('tunewright:track-updated', function (event) { show(parse(event)); });
    source.addEventListener('tunewright:cover-changed', function (event) { showCover(parse(event)); });
    source.addEventListener('tunewright:track-stopped', function () { noCover(); hide(); });
    // The program ended or the server was switched off: hide until the stream is back.
    source.addEventListener('error', function () {
      hide();
      if (source.readyState !== EventSource.CLOSED) return;
      setTimeout(connect, retryMs);
      retryMs = Math.min(retryMs * 2, RETRY_MOST_MS);
    });
  }
  connect();

  window.__tunewrightOverlay = Object.freeze({ fields: fields.slice() });
})();
