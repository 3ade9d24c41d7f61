/*
 * Tonight's set list: a panel under the recommendations that its heading's
 * button opens and closes (a disclosure: aria-expanded tells its state), read
 * through the bridge when it is opened and again whenever the track changes while it is
 * open; Copy puts the list as text on the clipboard (native side). Titles and
 * artists only ever become text nodes.
 */
(function () {
  'use strict';

  var dom = window.TunewrightDom;
  var bridge = window.tunewright;

  function text(value) {
    return typeof value === 'string' ? value : '';
  }

  function clock(iso) {
    var date = new Date(text(iso));
    if (isNaN(date.getTime())) return '';
    return String(date.getHours()).padStart(2, '0') + ':' + String(date.getMinutes()).padStart(2, '0');
  }

  function name(track) {
    var artist = text(track.artist);
    return artist ? artist + ' \u2013 ' + text(track.title) : text(track.title);
  }

  /* The tempo and key stay whole; a long player's name gives way (two cells of the row). */
  function facts(track) {
    var figures = [];
    if (dom.bpmText(track.bpm)) figures.push(dom.bpmText(track.bpm) + ' BPM');
    if (text(track.key)) figures.push(text(track.key));
    var source = text(track.source);
    return [
      dom.el('span', { className: 'setlist-facts setlist-figures tabular' }, figures.join(' \u00b7 ') + (figures.length && source ? ' \u00b7 ' : '')),
      dom.el('span', { className: 'setlist-facts setlist-source', attrs: { title: source || null } }, source)
    ];
  }

  function start() {
    var toggle = dom.byId('setlist-toggle');
    var panel = dom.byId('setlist-panel');
    if (!toggle || !panel || !bridge) return;
    var list = dom.byId('setlist-tracks');
    var count = dom.byId('setlist-count');
    var empty = dom.byId('setlist-empty');
    var status = dom.byId('setlist-status');
    var copy = dom.byId('btn-setlist-copy');

    function render(answer) {
      var nights = answer && Array.isArray(answer.nights) ? answer.nights : [];
      var night = nights.length ? nights[nights.length - 1] : null;
      var tracks = night && Array.isArray(night.tracks) ? night.tracks.filter(function (t) { return t && typeof t === 'object'; }) : [];
      dom.clear(list);
      tracks.forEach(function (track) {
        list.appendChild(dom.el('li', { className: 'setlist-row' },
          dom.el('span', { className: 'setlist-time tabular' }, clock(track.started)),
          dom.el('span', { className: 'setlist-name', attrs: { title: name(track) } }, name(track)),
          facts(track)));
      });
      if (window.TunewrightSetListChart) {
        window.TunewrightSetListChart.render(dom.byId('setlist-chart'), dom.byId('setlist-chart-caption'),
          dom.byId('setlist-keypath'), tracks);
      }
      dom.setText(count, tracks.length ? String(tracks.length) : '');
      /* The heading is shown in capitals; its name keeps the words. */
      toggle.setAttribute('aria-label', tracks.length ? 'Tonight, ' + tracks.length + (tracks.length === 1 ? ' track' : ' tracks') : 'Tonight');
      empty.hidden = tracks.length > 0;
      copy.disabled = tracks.length === 0;
    }

    function say(message) {
      dom.setText(status, message);
    }

    function isOpen() {
      return toggle.getAttribute('aria-expanded') === 'true';
    }

    function refresh() {
      if (!isOpen()) return;
      bridge.call('GetSetList', []).then(function (answer) {
        /* What keeps tracks from the list (a full disk, a locked file) replaces the usual hint. */
        var problem = answer && typeof answer.problem === 'string' ? answer.problem : '';
        say(problem);
        render(answer);
        if (problem) empty.hidden = true;
      }, function (error) { say(error && error.message ? error.message : String(error)); });
    }

    toggle.addEventListener('click', function () {
      var open = !isOpen();
      toggle.setAttribute('aria-expanded', String(open));
      panel.hidden = !open;
      dom.byId('setlist').classList.toggle('open', open);
      refresh();
    });
    bridge.on('tunewright:track-changed', refresh);
    bridge.on('tunewright:track-updated', refresh);
    bridge.on('tunewright:track-stopped', refresh);
    copy.addEventListener('click', function () {
      bridge.call('CopySetList', []).then(function () { say('Copied to the clipboard'); },
        function (error) { say(error && error.message ? error.message : String(error)); });
    });
    render(null);
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
