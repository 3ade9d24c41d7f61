/*
 * Tonight as a picture: time across, each track a bar coloured by its key
 * (the chips' hues), the tempo as a line above them, a gap where nothing was
 * on air; and the key path, each move marked as a mix or a clash. Hovering a
 * bar, or the arrow keys on the focused chart, names its track in the caption.
 * Outside text only ever becomes text.
 */
(function () {
  'use strict';

  var WIDTH = 400, HEIGHT = 96;
  var BARS_TOP = 74, BARS_HEIGHT = 16, LINE_TOP = 8, LINE_BOTTOM = 64;
  // Longer than this between two tracks is a gap in the picture.
  var GAP_MS = 90 * 1000;
  var camelot = window.TunewrightCamelot;
  var dom = window.TunewrightDom;
  var svg = dom.svg;

  function text(value) {
    return typeof value === 'string' ? value : '';
  }

  function time(iso) {
    var at = new Date(text(iso)).getTime();
    return isNaN(at) ? null : at;
  }

  function clock(at) {
    var date = new Date(at);
    return String(date.getHours()).padStart(2, '0') + ':' + String(date.getMinutes()).padStart(2, '0');
  }

  function bpmOf(track) {
    return typeof track.bpm === 'number' && isFinite(track.bpm) && track.bpm > 0 ? track.bpm : 0;
  }

  /* Each track with its start and end in milliseconds; one still on air ends now (at most an hour on). */
  function spans(tracks, now) {
    var out = [];
    tracks.forEach(function (track, i) {
      var start = time(track.started);
      if (start === null) return;
      var end = time(track.ended);
      if (end === null || end < start) {
        var next = tracks[i + 1] ? time(tracks[i + 1].started) : null;
        end = next !== null ? next : Math.min(Math.max(now, start + 60 * 1000), start + 60 * 60 * 1000);
      }
      var parsed = camelot.parse(text(track.key));
      out.push({ track: track, start: start, end: end, key: parsed ? parsed.number + parsed.letter : '', wheel: parsed ? parsed.number : 0 });
    });
    return out;
  }

  function name(track) {
    var artist = text(track.artist);
    return artist ? artist + ' \u2013 ' + text(track.title) : text(track.title);
  }

  function describe(span) {
    var parts = [clock(span.start), name(span.track)];
    var bpm = bpmOf(span.track);
    if (bpm) parts.push(Math.round(bpm) + ' BPM');
    if (span.key) parts.push(span.key);
    return parts.join(' \u00b7 ');
  }

  /* The moves from key to key: 'mix', 'clash', or 'unknown' where a key is missing. */
  function keyPath(list) {
    var moves = [];
    for (var i = 1; i < list.length; i += 1) {
      var from = list[i - 1].key, to = list[i].key;
      var kind = !from || !to ? 'unknown' : camelot.compatible(camelot.parse(from), camelot.parse(to)) ? 'mix' : 'clash';
      moves.push({ from: from || '?', to: to || '?', kind: kind });
    }
    return moves;
  }

  function render(figure, caption, path, tracks, now) {
    dom.clear(figure);
    dom.clear(path);
    dom.setText(caption, '');
    var list = spans(tracks, now === undefined ? Date.now() : now);
    figure.hidden = list.length === 0;
    path.hidden = list.length < 2;
    if (!list.length) return;
    var first = list[0].start, last = list[list.length - 1].end;
    var x = function (at) { return (at - first) / Math.max(1, last - first) * WIDTH; };
    var bpms = list.map(function (s) { return bpmOf(s.track); }).filter(Boolean);
    var low = bpms.length ? Math.min.apply(null, bpms) - 2 : 0, high = bpms.length ? Math.max.apply(null, bpms) + 2 : 1;
    var y = function (bpm) { return LINE_BOTTOM - (bpm - low) / Math.max(1, high - low) * (LINE_BOTTOM - LINE_TOP); };

    var chart = svg('svg', { id: 'night-chart', viewBox: '0 0 ' + WIDTH + ' ' + HEIGHT, preserveAspectRatio: 'none', class: 'night-chart',
      tabindex: '0', role: 'img', 'aria-label': 'Tonight\u2019s tempo and keys; ' + list.length + ' tracks, arrow keys name each' });
    var bars = [];
    // The tempo line: one level a track, broken where a track has no tempo or a gap follows.
    var points = [];
    var lines = [];
    list.forEach(function (span, i) {
      var bpm = bpmOf(span.track);
      var gapBefore = i > 0 && span.start - list[i - 1].end > GAP_MS;
      if ((gapBefore || !bpm) && points.length) {
        lines.push(points);
        points = [];
      }
      if (bpm) points.push(x(span.start).toFixed(1) + ',' + y(bpm).toFixed(1), x(span.end).toFixed(1) + ',' + y(bpm).toFixed(1));
      var bar = svg('rect', {
        x: x(span.start).toFixed(2), y: BARS_TOP, width: Math.max(1, x(span.end) - x(span.start) - 0.8).toFixed(2), height: BARS_HEIGHT,
        class: 'night-bar' + (span.key ? '' : ' no-key'), 'data-key': span.key, 'data-index': i
      }, svg('title', {}, describe(span)));
      if (span.wheel) bar.setAttribute('data-wheel', span.wheel);
      bar.addEventListener('mouseenter', function () { choose(i); });
      bars.push(bar);
      chart.appendChild(bar);
    });
    if (points.length) lines.push(points);
    lines.forEach(function (line) { chart.appendChild(svg('polyline', { points: line.join(' '), class: 'night-tempo' })); });
    figure.appendChild(chart);

    var chosen = -1;
    function choose(i) {
      chosen = Math.max(0, Math.min(list.length - 1, i));
      bars.forEach(function (bar, n) { bar.classList.toggle('chosen', n === chosen); });
      dom.setText(caption, describe(list[chosen]));
    }
    chart.addEventListener('keydown', function (event) {
      if (event.key === 'ArrowRight' || event.key === 'ArrowLeft') {
        event.preventDefault();
        choose(chosen < 0 ? (event.key === 'ArrowRight' ? 0 : list.length - 1) : chosen + (event.key === 'ArrowRight' ? 1 : -1));
      } else if (event.key === 'Home' || event.key === 'End') {
        event.preventDefault();
        choose(event.key === 'Home' ? 0 : list.length - 1);
      }
    });
    chart.addEventListener('focus', function () { if (chosen < 0) choose(0); });

    keyPath(list).forEach(function (move) {
      var said = move.kind === 'mix' ? 'a mix' : move.kind === 'clash' ? 'a clash' : 'no key to compare';
      path.appendChild(dom.el('li', { className: 'key-move', dataset: { kind: move.kind },
        attrs: { 'aria-label': move.from + ' to ' + move.to + ', ' + said, title: said } },
        move.from + ' \u2192 ' + move.to));
    });
  }

  window.TunewrightSetListChart = Object.freeze({ render: render, keyPath: keyPath });
})();
