/*
 * The Camelot wheel above the recommendations: 24 segments in the chips' hues
 * (outer ring B, inner ring A, 12 at the top), the key on air ringed, the keys
 * that mix with it lit, each recommendation a numbered mark on its key (a
 * square for a pick from the DJ's library, a circle for the model's). A click
 * on a segment, or Enter on a focused one, shows only the recommendations in
 * that key; again shows all. The heading's button folds it away. A sentence
 * beside it tells a screen reader what the picture shows. Drawn from the
 * page's state (the 'tunewright:page-rendered' event); outside text only ever
 * becomes text.
 */
(function () {
  'use strict';

  var CENTRE = 100;
  var RINGS = { B: [62, 98], A: [26, 62] };
  // Where a ring's labels and marks sit: the labels outward, the marks inward.
  var LABEL_AT = { B: 86, A: 50 };
  var MARK_AT = { B: 70, A: 36 };
  var camelot = window.TunewrightCamelot;
  var dom = window.TunewrightDom;
  var svg = dom.svg;

  var filter = null; // "8A" while the list shows one key only
  var last = { track: null, result: null };

  function point(angle, radius) {
    var radians = (angle - 90) * Math.PI / 180;
    return [CENTRE + radius * Math.cos(radians), CENTRE + radius * Math.sin(radians)];
  }

  /* Number n sits at n o'clock. */
  function angleOf(number) {
    return (number % 12) * 30;
  }

  function segmentPath(number, letter) {
    var inner = RINGS[letter][0], outer = RINGS[letter][1];
    var from = angleOf(number) - 15, to = angleOf(number) + 15;
    var a = point(from, outer), b = point(to, outer), c = point(to, inner), d = point(from, inner);
    return 'M' + a.join(' ') + 'A' + outer + ' ' + outer + ' 0 0 1 ' + b.join(' ') +
      'L' + c.join(' ') + 'A' + inner + ' ' + inner + ' 0 0 0 ' + d.join(' ') + 'Z';
  }

  function text(value) {
    return typeof value === 'string' ? value.trim() : '';
  }

  function keyOf(value) {
    var parsed = camelot.parse(text(value));
    return parsed ? parsed.number + parsed.letter : '';
  }

  function recommendations() {
    var result = last.result;
    var list = result && Array.isArray(result.recommendations) ? result.recommendations : [];
    return list.map(function (rec, index) {
      return rec && typeof rec === 'object'
        ? { rank: index + 1, key: keyOf(rec.key), library: !!(rec.library && typeof rec.library === 'object') }
        : null;
    }).filter(function (rec) { return rec && rec.key; });
  }

  function describe(onAir, picks) {
    var words = [];
    if (onAir) {
      var parsed = camelot.parse(onAir);
      var other = parsed.letter === 'A' ? 'B' : 'A';
      // One step down and up the wheel, then the relative key.
      var mixes = [((parsed.number + 10) % 12 + 1) + parsed.letter, (parsed.number % 12 + 1) + parsed.letter,
        parsed.number + other];
      words.push('On air ' + onAir + '; mixes with ' + mixes.join(', ') + '.');
    } else {
      words.push('No key on air.');
    }
    if (picks.length) {
      words.push('Suggestions: ' + picks.map(function (p) {
        return p.rank + ' in ' + p.key + (p.library ? ' (your library)' : '');
      }).join(', ') + '.');
    }
    if (filter) words.push('Showing only ' + filter + '.');
    return words.join(' ');
  }

  function applyFilter() {
    var rows = document.querySelectorAll('#recommendations > li');
    Array.prototype.forEach.call(rows, function (row) {
      var chip = row.querySelector('.rec-key');
      row.hidden = !!filter && keyOf(chip ? chip.textContent : '') !== filter;
    });
  }

  function choose(key) {
    filter = filter === key ? null : key;
    draw();
  }

  function marks(picks, key) {
    var here = picks.filter(function (p) { return p.key === key; });
    var parsed = camelot.parse(key);
    var radius = MARK_AT[parsed.letter];
    return here.map(function (pick, i) {
      // Several picks in one key spread along its segment.
      var spread = here.length > 1 ? (i / (here.length - 1) - 0.5) * (parsed.letter === 'B' ? 16 : 22) : 0;
      var at = point(angleOf(parsed.number) + spread, radius);
      var shape = pick.library
        ? svg('rect', { x: at[0] - 6, y: at[1] - 6, width: 12, height: 12, rx: 2, class: 'wheel-mark-shape' })
        : svg('circle', { cx: at[0], cy: at[1], r: 6.5, class: 'wheel-mark-shape' });
      return svg('g', { class: 'wheel-mark' + (pick.library ? ' library' : ''), 'data-rank': pick.rank, 'aria-hidden': 'true' },
        shape, svg('text', { x: at[0], y: at[1] + 3, class: 'wheel-mark-text' }, String(pick.rank)));
    });
  }

  function draw() {
    var figure = dom.byId('wheel-figure');
    if (!figure) return;
    var onAir = keyOf(last.track && last.track.key);
    var onAirParsed = onAir ? camelot.parse(onAir) : null;
    var picks = recommendations();
    if (filter && !picks.some(function (p) { return p.key === filter; })) filter = null;
    var chart = svg('svg', { viewBox: '0 0 200 200', class: 'wheel', role: 'group', 'aria-label': 'Camelot wheel' });
    var layer = svg('g', { class: 'wheel-marks' });
    for (var n = 1; n <= 12; n += 1) {
      ['B', 'A'].forEach(function (letter) {
        var key = n + letter;
        var count = picks.filter(function (p) { return p.key === key; }).length;
        var mixes = onAirParsed && camelot.compatible(camelot.parse(key), onAirParsed);
        var classes = ['wheel-segment'];
        if (onAirParsed) classes.push(mixes ? 'mixes' : 'far');
        if (key === onAir) classes.push('on-air');
        if (filter === key) classes.push('chosen');
        var label = key + (key === onAir ? ', on air' : mixes ? ', mixes with the track on air' : '') +
          (count ? ', ' + count + (count === 1 ? ' suggestion' : ' suggestions') : '');
        var segment = svg('path', {
          d: segmentPath(n, letter), class: classes.join(' '), 'data-key': key, 'data-wheel': n,
          role: count ? 'button' : 'presentation'
        });
        var textAt = point(angleOf(n), LABEL_AT[letter]);
        var labelNode = svg('text', { x: textAt[0], y: textAt[1] + 4, class: 'wheel-label', 'data-wheel': n, 'aria-hidden': 'true' }, key);
        if (count) {
          segment.setAttribute('tabindex', '0');
          segment.setAttribute('aria-label', label);
          segment.setAttribute('aria-pressed', String(filter === key));
          segment.addEventListener('click', function () { choose(key); });
          segment.addEventListener('keydown', function (event) {
            if (event.key === 'Enter' || event.key === ' ') {
              event.preventDefault();
              choose(key);
              var again = document.querySelector('#wheel-figure [data-key="' + key + '"]');
              if (again) again.focus();
            }
          });
        }
        segment.appendChild(svg('title', {}, label));
        chart.appendChild(segment);
        chart.appendChild(labelNode);
        marks(picks, key).forEach(function (mark) { layer.appendChild(mark); });
      });
    }
    chart.appendChild(layer);
    dom.clear(figure);
    figure.appendChild(chart);
    dom.setText(dom.byId('wheel-summary'), describe(onAir, picks));
    applyFilter();
  }

  function start() {
    var toggle = dom.byId('wheel-toggle');
    var panel = dom.byId('wheel-panel');
    if (!toggle || !panel) return;
    toggle.addEventListener('click', function () {
      var open = toggle.getAttribute('aria-expanded') !== 'true';
      toggle.setAttribute('aria-expanded', String(open));
      panel.hidden = !open;
      if (!open && filter) {
        filter = null;
        applyFilter();
      }
      if (open) draw();
    });
    document.addEventListener('tunewright:page-rendered', function (event) {
      var detail = event.detail || {};
      last = { track: detail.track || null, result: detail.result || null };
      if (!panel.hidden) draw();
      else applyFilter();
    });
    draw();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
