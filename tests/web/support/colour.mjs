// Colours as the browser rendered them, for contrast checks. Each function is
// self-contained so it can be handed to page.evaluate.

// Every visible key chip: its text against what is behind it (its own fill, or
// the first opaque background behind it), and for an outline its line too.
// WCAG 2 relative luminance and contrast ratio; a translucent ancestor counts
// as a failure of its own, as it lowers every ratio below it.
export function measureChips() {
  const channels = (css) => {
    const m = css.match(/rgba?\(([^)]+)\)/);
    if (!m) throw new Error('not an rgb colour: ' + css);
    const [r, g, b, a = 1] = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
    return [r, g, b, a];
  };
  const luminance = ([r, g, b]) => {
    const f = (v) => { const c = v / 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
  };
  const ratio = (a, b) => {
    const x = luminance(a); const y = luminance(b);
    return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
  };
  const behind = (node) => {
    for (let n = node.parentElement; n; n = n.parentElement) {
      const style = getComputedStyle(n);
      if (style.backgroundImage !== 'none') throw new Error('an image behind a chip: ' + (n.id || n.className));
      const colour = channels(style.backgroundColor);
      if (colour[3] >= 1) return colour;
      if (colour[3] > 0) throw new Error('a translucent background behind a chip: ' + (n.id || n.className));
    }
    return [255, 255, 255, 1];
  };
  const dimmed = (node) => {
    for (let n = node; n; n = n.parentElement) if (Number(getComputedStyle(n).opacity) < 1) return true;
    return false;
  };
  return [...document.querySelectorAll('.key-chip[data-wheel]')]
    .filter((n) => n.getClientRects().length)
    .map((n) => {
      const style = getComputedStyle(n);
      const fill = channels(style.backgroundColor);
      const back = fill[3] >= 1 ? fill : behind(n);
      const where = n.closest('.rec') ? `row ${[...n.closest('ol').children].indexOf(n.closest('.rec')) + 1}` : n.parentElement.className;
      return {
        label: `${n.textContent} (${n.dataset.fit || 'on air'}, ${where})`,
        wheel: Number(n.dataset.wheel),
        filled: fill[3] >= 1,
        fill: style.backgroundColor,
        text: ratio(channels(style.color), back),
        line: n.dataset.fit === 'clashes' ? ratio(channels(style.borderTopColor), behind(n)) : null,
        dimmed: dimmed(n)
      };
    });
}

// The hue (0–360) of an rgb() colour.
export function hueOf(css) {
  const [r, g, b] = css.match(/[\d.]+/g).slice(0, 3).map((v) => Number(v) / 255);
  const max = Math.max(r, g, b); const min = Math.min(r, g, b); const d = max - min;
  if (d === 0) return 0;
  const h = max === r ? ((g - b) / d) % 6 : max === g ? (b - r) / d + 2 : (r - g) / d + 4;
  return (h * 60 + 360) % 360;
}
