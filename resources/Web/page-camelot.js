/*
 * Camelot wheel helpers for the page: parse "8A", give each wheel position its
 * conventional colour, and tell whether two keys mix harmonically (same key,
 * one step around the wheel, or the relative major/minor).
 */
(function () {
  'use strict';

  function parse(text) {
    var match = /^\s*(1[0-2]|0?[1-9])\s*([AaBb])\s*$/.exec(String(text || ''));
    if (!match) return null;
    return { number: parseInt(match[1], 10), letter: match[2].toUpperCase() };
  }

  /* Hue on the colour wheel DJs know: 1 turquoise, 4 yellow, 7 red, 10 violet. */
  function hue(key) {
    return (170 - (key.number - 1) * 30 + 360) % 360;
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

  window.TunewrightCamelot = Object.freeze({ parse: parse, hue: hue, compatible: compatible });
})();
