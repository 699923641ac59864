// Finds what a person would find cut off in a screenshot, from the page's own layout: a button or a
// text box that lies outside the window or outside a box that clips it (a dialog, a card), a button
// or badge whose label does not fit it, and a figure marked data-one-line that wraps. Only a scroll
// area meant for it (the ScrollArea viewports and boxes marked data-scroll-region) may hold a
// control out of view, and only above or below: nothing may stick out sideways.
export function findClipping() {
  const faults = [];
  const SLACK = 1;
  const visible = (el) => {
    const style = getComputedStyle(el);
    if (style.visibility === 'hidden' || style.display === 'none' || Number(style.opacity) === 0) return false;
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0;
  };
  const describe = (el) => {
    const text = (el.getAttribute('aria-label') || el.textContent || el.getAttribute('placeholder') || el.value || '')
      .trim()
      .replace(/\s+/g, ' ')
      .slice(0, 40);
    const id = el.getAttribute('data-testid') || el.getAttribute('data-tile');
    return `${el.tagName.toLowerCase()}${id ? `[${id}]` : ''} "${text}"`;
  };
  const scrollsForIt = (el) => el.matches('.mantine-ScrollArea-viewport, [data-scroll-region]');
  const clips = (el) => {
    const s = getComputedStyle(el);
    return s.overflowX !== 'visible' || s.overflowY !== 'visible';
  };
  // Every element inside a transition or a closed dialog is skipped by the visibility test.
  const controls = [...document.querySelectorAll('button, input:not([type="hidden"]), textarea, select, [role="button"], [role="slider"]')]
    .filter((el) => !el.closest('[aria-hidden="true"], [data-position][style*="opacity: 0"]'))
    .filter(visible)
    // A field's own inner input is measured through the field.
    .filter((el) => !(el.matches('input') && el.type === 'checkbox' && !visible(el)));
  const win = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
  for (const el of controls) {
    const r = el.getBoundingClientRect();
    let free = false; // may be out of view above or below: inside a scroll area for it
    const boxes = [['the window', win]];
    for (let a = el.parentElement; a && a !== document.body && a !== document.documentElement; a = a.parentElement) {
      if (!clips(a)) continue;
      if (scrollsForIt(a)) {
        free = true;
        boxes.push([`its scroll area`, a.getBoundingClientRect(), 'x']);
        continue;
      }
      const name = a.closest('[role="dialog"]') === a || a.matches('.mantine-Modal-content') ? 'its dialog' : 'a box around it';
      boxes.push([name, a.getBoundingClientRect(), free ? 'x' : 'xy']);
    }
    for (const [name, b, axes = free ? 'x' : 'xy'] of boxes) {
      const outX = r.left < b.left - SLACK || r.right > b.right + SLACK;
      const outY = r.top < b.top - SLACK || r.bottom > b.bottom + SLACK;
      if (outX || (axes.includes('y') && outY)) {
        faults.push(
          `${describe(el)} lies outside ${name} (${Math.round(r.left)},${Math.round(r.top)} to ${Math.round(r.right)},${Math.round(r.bottom)} in ${Math.round(b.left)},${Math.round(b.top)} to ${Math.round(b.right)},${Math.round(b.bottom)})`,
        );
        break;
      }
    }
  }
  // Labels cut inside their own button or badge.
  for (const label of document.querySelectorAll('.mantine-Button-label, .mantine-Badge-label, [data-testid="instance-name"] + .mantine-Badge')) {
    if (!visible(label)) continue;
    if (label.scrollWidth > label.clientWidth + SLACK) faults.push(`label "${label.textContent.trim().slice(0, 40)}" is cut (${label.scrollWidth} > ${label.clientWidth})`);
  }
  // Figures that must stay on one line.
  for (const el of document.querySelectorAll('[data-one-line]')) {
    if (!visible(el)) continue;
    const text = [...el.querySelectorAll('*')].find((c) => c.children.length === 0 && c.textContent.trim()) ?? el;
    const line = parseFloat(getComputedStyle(text).lineHeight) || 20;
    const height = el.getBoundingClientRect().height;
    if (height > line * 1.5) faults.push(`${describe(el)} wraps (${Math.round(height)} px high, one line is ${Math.round(line)})`);
  }
  // Nothing may make the window or a scroll area scroll sideways.
  for (const el of [document.documentElement, ...document.querySelectorAll('.mantine-ScrollArea-viewport, [data-scroll-region]')]) {
    if (el !== document.documentElement && !visible(el)) continue;
    if (el.scrollWidth > el.clientWidth + SLACK) {
      faults.push(`${el === document.documentElement ? 'the window' : 'a scroll area'} is wider than its view (${el.scrollWidth} > ${el.clientWidth})`);
    }
  }
  return faults;
}
