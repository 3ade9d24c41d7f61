/*
 * The cover in the now-playing card. The native side says when the track on
 * air has one ("tunewright:cover-changed" {"cover": "/cover?v=…"} or
 * {"cover": null}); the picture itself comes from GetCover as a data: URL.
 * Until it has loaded, and whenever there is none or it does not decode, the
 * card shows its placeholder: never a broken image.
 */
(function () {
  'use strict';

  var bridge = window.tunewright;
  var frame;
  var image;
  var wanted = null; // the version the card should show
  var asked = 0;     // the newest request; older answers are dropped

  function placeholder() {
    image.hidden = true;
    image.removeAttribute('src');
    frame.dataset.cover = 'none';
  }

  function forget() {
    asked++;
    wanted = null;
    placeholder();
  }

  function show(ask, url) {
    if (ask !== asked) return;
    if (typeof url !== 'string' || url.indexOf('data:image/') !== 0) return placeholder();
    image.onload = function () {
      if (ask !== asked) return;
      image.hidden = false;
      frame.dataset.cover = 'shown';
    };
    image.onerror = function () { if (ask === asked) placeholder(); };
    image.src = url;
  }

  function fetchCover() {
    var ask = ++asked;
    bridge.call('GetCover').then(function (url) { show(ask, url); }, function () { if (ask === asked) placeholder(); });
  }

  function onCover(payload) {
    var version = payload && typeof payload === 'object' && typeof payload.cover === 'string' ? payload.cover : null;
    if (!version) return forget();
    if (version === wanted && frame.dataset.cover === 'shown') return;
    wanted = version;
    placeholder();
    fetchCover();
  }

  function start() {
    frame = document.getElementById('np-cover-frame');
    image = document.getElementById('np-cover');
    if (!frame || !image || !bridge) return;
    bridge.on('tunewright:cover-changed', onCover);
    // A new track's cover is looked for anew; until then, the placeholder.
    bridge.on('tunewright:track-changed', forget);
    bridge.on('tunewright:track-stopped', forget);
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
