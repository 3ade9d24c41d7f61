// What a person must read whole (a tempo, a key, a score) checked in the
// rendered page: its text shown whole (not clipped by any box on the way up),
// inside its own box and the box it belongs to, and clear of every other text
// and every named box of the same card or row.
//
// Runs in the page: page.evaluate(figureProblems, groups), where each group is
// { name, container: selector (each match is checked on its own), figures:
// [selectors], boxes: [selectors], within: the selector of the container's
// place when not the window's width, round: true when the container is a circle }.
export function figureProblems(groups) {
  const EPS = 0.5;
  const shown = (n) => n.getClientRects().length > 0 && getComputedStyle(n).visibility !== 'hidden';
  const rectOf = (r) => ({ left: r.left, top: r.top, right: r.right, bottom: r.bottom });
  const empty = (r) => r.right - r.left <= EPS || r.bottom - r.top <= EPS;
  const meet = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > EPS &&
    Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > EPS;
  const inside = (a, b) => a.left >= b.left - EPS && a.right <= b.right + EPS && a.top >= b.top - EPS && a.bottom <= b.bottom + EPS;
  const cross = (a, b) => ({ left: Math.max(a.left, b.left), top: Math.max(a.top, b.top),
    right: Math.min(a.right, b.right), bottom: Math.min(a.bottom, b.bottom) });
  const clips = (n) => { const s = getComputedStyle(n); return s.overflowX !== 'visible' || s.overflowY !== 'visible'; };
  
  // The glyphs' boxes of a text node, each cut to what the clipping boxes
  // above it up to `top` let show (a list scrolled away is not a cut). A
  // range's box is the font's whole height, above capitals and below the
  // baseline; the ink is taken as that less 15 % of the type's size top and
  // bottom, which a tight line height may leave outside its box unseen.
  function textRects(node, top) {
    const range = document.createRange();
    range.selectNodeContents(node);
    const spare = 0.15 * parseFloat(getComputedStyle(node.parentElement).fontSize);
    return [...range.getClientRects()].map(rectOf).filter((r) => !empty(r)).map((r) => {
      const whole = { ...r, top: r.top + spare, bottom: r.bottom - spare };
      let seen = whole;
      for (let p = node.parentElement; p && p !== top.parentElement; p = p.parentElement) {
        if (clips(p)) {
          const b = p.getBoundingClientRect();
          seen = cross(seen, { left: b.left + p.clientLeft, top: b.top + p.clientTop,
            right: b.left + p.clientLeft + p.clientWidth, bottom: b.top + p.clientTop + p.clientHeight });
        }
      }
      return { whole, seen };
    });
  }
  const textNodes = (root) => {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, { acceptNode: (t) => (t.data.trim() ? 1 : 2) });
    const found = [];
    while (walker.nextNode()) if (shown(walker.currentNode.parentElement)) found.push(walker.currentNode);
    return found;
  };
  const label = (n) => (n.id ? '#' + n.id : '.' + [...n.classList].join('.'));

  const problems = [];
  for (const group of groups) {
    const containers = [...document.querySelectorAll(group.container)].filter(shown);
    if (!containers.some((c) => group.figures.some((f) => [...c.querySelectorAll(f)].some(shown)))) {
      problems.push(`${group.name}: no figure shown to check`);
    }
    containers.forEach((container, index) => {
      const where = `${group.name}${containers.length > 1 ? ' ' + (index + 1) : ''}`;
      const area = rectOf(container.getBoundingClientRect());
      const figures = group.figures.flatMap((s) => [...container.querySelectorAll(s)]).filter(shown);
      const boxes = (group.boxes || []).flatMap((s) => [...container.querySelectorAll(s)]).filter(shown);
      const texts = textNodes(container).map((node) => ({ node, rects: textRects(node, container) }));
      // The card or row itself across the window: a page that scrolls sideways hides its figures.
      const across = group.within ? rectOf(container.closest(group.within).getBoundingClientRect()) : { left: 0, right: window.innerWidth };
      if (area.left < across.left - EPS || area.right > across.right + EPS) problems.push(`${where} is wider than its place`);
      for (const figure of figures) {
        const name = `${where}: ${label(figure)} "${figure.textContent.trim()}"`;
        const own = rectOf(figure.getBoundingClientRect());
        const glyphs = texts.filter((t) => figure.contains(t.node)).flatMap((t) => t.rects);
        if (figure.scrollWidth > figure.clientWidth + 1 || figure.scrollHeight > figure.clientHeight + 1 ||
            glyphs.some((g) => empty(g.seen) || !inside(g.whole, g.seen))) {
          problems.push(`${name} is cut`);
        }
        if (glyphs.some((g) => !inside(g.whole, own))) problems.push(`${name} runs out of its own box`);
        for (let p = figure.parentElement; p && p !== container.parentElement; p = p.parentElement) {
          if (!inside(own, rectOf(p.getBoundingClientRect()))) { problems.push(`${name} sticks out of ${label(p)}`); break; }
        }
        if (group.round) {
          const r = container.clientWidth / 2;
          const cx = area.left + container.clientLeft + r;
          const cy = area.top + container.clientTop + r;
          const out = glyphs.some((g) => [[g.whole.left, g.whole.top], [g.whole.right, g.whole.top], [g.whole.left, g.whole.bottom],
            [g.whole.right, g.whole.bottom]].some(([x, y]) => Math.hypot(x - cx, y - cy) > r + EPS));
          if (out) problems.push(`${name} runs past the round edge`);
        }
        for (const other of texts) {
          if (figure.contains(other.node)) continue;
          if (other.rects.some((g) => !empty(g.seen) && meet(g.seen, own))) {
            problems.push(`${name} and the text "${other.node.data.trim().slice(0, 24)}" overlap`);
          }
        }
        for (const box of boxes) {
          if (box.contains(figure) || figure.contains(box)) continue;
          if (meet(own, rectOf(box.getBoundingClientRect()))) problems.push(`${name} and ${label(box)} overlap`);
        }
      }
    });
  }
  return [...new Set(problems)];
}
