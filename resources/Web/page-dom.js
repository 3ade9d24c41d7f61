/*
 * Small DOM helpers. Text from outside (titles, artists, explanations, notices,
 * messages) only ever becomes text nodes: nothing here parses HTML.
 */
(function () {
  'use strict';

  /* el('span', {className: 'x', dataset: {a: 'b'}, attrs: {title: 't'}}, 'text', childNode, ...) */
  function el(tag, props) {
    var node = document.createElement(tag);
    var options = props || {};
    if (options.className) node.className = options.className;
    if (options.attrs) {
      Object.keys(options.attrs).forEach(function (name) {
        var value = options.attrs[name];
        if (value !== null && value !== undefined && value !== false) node.setAttribute(name, String(value));
      });
    }
    if (options.dataset) {
      Object.keys(options.dataset).forEach(function (name) { node.dataset[name] = String(options.dataset[name]); });
    }
    for (var i = 2; i < arguments.length; i += 1) append(node, arguments[i]);
    return node;
  }

  function append(parent, child) {
    if (child === null || child === undefined || child === false) return;
    if (Array.isArray(child)) {
      child.forEach(function (c) { append(parent, c); });
      return;
    }
    parent.appendChild(child instanceof Node ? child : document.createTextNode(String(child)));
  }

  /* svg('rect', {x: 1, class: 'bar'}, 'text', childNode, ...): an SVG element, its texts text nodes. */
  function svg(tag, attrs) {
    var node = document.createElementNS('http://www.w3.org/2000/svg', tag);
    Object.keys(attrs || {}).forEach(function (name) { node.setAttribute(name, String(attrs[name])); });
    for (var i = 2; i < arguments.length; i += 1) append(node, arguments[i]);
    return node;
  }

  function setText(node, text) {
    node.textContent = text === null || text === undefined ? '' : String(text);
  }

  function clear(node) {
    while (node.firstChild) node.removeChild(node.firstChild);
  }

  function byId(id) {
    return document.getElementById(id);
  }

  /* A tempo as a DJ reads it: whole within 0.05 of a whole number ("124" for
     123.96), else one decimal; empty when unknown. */
  function bpmText(bpm) {
    if (typeof bpm !== 'number' || !isFinite(bpm) || bpm <= 0) return '';
    var whole = Math.round(bpm);
    return Math.abs(bpm - whole) <= 0.05 + 1e-9 ? String(whole) : bpm.toFixed(1);
  }

  window.TunewrightDom = Object.freeze({ el: el, svg: svg, append: append, setText: setText, clear: clear, byId: byId, bpmText: bpmText });
})();
