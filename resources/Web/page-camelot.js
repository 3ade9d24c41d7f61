/*
 * Camelot wheel helpers for the page: parse "8A" and tell whether two keys mix
 * harmonically (same key, one step around the wheel, or the relative
 * major/minor). Each wheel number's colours are the style sheet's
 * (--wheel-N, picked by data-wheel="N").
 */
(function () {
  'use strict';

  function parse(text) {
    var match = /^\s*(1[0-2]|0?[1-9])\s*([AaBb])\s*$/.exec(String(text || ''));
    if (!match) return null;
    return { number: parseInt(match[1], 10), letter: match[2].toUpperCase() };
  }

  function wheelDistance(a, b) {
    var d = Math.abs(a - b) % 12;
    return Math.min(d, 12 - d);
  }

  function compatible(a, b) {
    if (!a || !b) return false;
    if (a.letter === b.letter) return wheelDistance(a.number, b.number) <= 1;
    return a.number === b.number;
  }

  window.TunewrightCamelot = Object.freeze({ parse: parse, compatible: compatible });
})();
