// Questions a window test asks the page of the real app (through the window
// probe's inspection): where things are and whether anything spills over.
// The probe evaluates this file followed by one expression and notes the
// expression's value as JSON.

// The box of the first element matching the selector, in window pixels, or
// null.
function box(selector) {
  const el = document.querySelector(selector);
  if (!el) return null;
  const r = el.getBoundingClientRect();
  return { x: Math.round(r.left), y: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height) };
}

// The box of the first element matching the selector once it is scrolled
// into sight (as a user scrolls to what they mean to click), or null.
function inSight(selector) {
  const el = document.querySelector(selector);
  if (!el) return null;
  el.scrollIntoView({ block: 'center', inline: 'nearest' });
  return box(selector);
}

// Where the frame is: the page's own scroll, the header's and the rail's top
// and the status bar's bottom, and how far the shown view is scrolled.
function frame() {
  const view = document.querySelector('.view:not([hidden])');
  const top = (s) => {
    const el = document.querySelector(s);
    return el ? Math.round(el.getBoundingClientRect().top) : null;
  };
  const status = document.querySelector('.status-bar');
  return {
    page: document.scrollingElement.scrollTop,
    header: top('.header'),
    rail: top('.rail'),
    status: status ? Math.round(status.getBoundingClientRect().bottom) : null,
    window: window.innerHeight,
    view: view ? Math.round(view.scrollTop) : null,
  };
}

// Every element of the shown view (the view included) that shows a sideways
// scroll bar or reaches past the view's right edge, and whether the page
// itself scrolls.
function sidewaysFaults() {
  const faults = [];
  const root = document.scrollingElement;
  if (root.scrollWidth > root.clientWidth) faults.push(`the page is ${root.scrollWidth} px wide`);
  if (root.scrollHeight > root.clientHeight) faults.push(`the page is ${root.scrollHeight} px high`);
  const view = document.querySelector('.view:not([hidden])');
  if (!view) return ['no view'];
  const edge = view.getBoundingClientRect().right;
  for (const el of [view, ...view.querySelectorAll('*')]) {
    if (!el.offsetParent && getComputedStyle(el).position !== 'fixed') continue;
    const style = getComputedStyle(el);
    const name = el.dataset.testid ?? `${el.tagName.toLowerCase()}.${[...el.classList].join('.')}`;
    if (el.scrollWidth > el.clientWidth + 1 && ['auto', 'scroll'].includes(style.overflowX))
      faults.push(`${name} scrolls sideways (${el.scrollWidth} px in ${el.clientWidth} px)`);
    const r = el.getBoundingClientRect();
    if (r.width > 0 && r.right > edge + 1) faults.push(`${name} ends at ${Math.round(r.right)} px, past ${Math.round(edge)} px`);
  }
  return faults;
}

// The elements matching the selector that are not fully in sight: outside
// the window, or under something else at their centre or corners.
function hiddenParts(selector) {
  const faults = [];
  const found = document.querySelectorAll(selector);
  if (found.length === 0) return [`nothing matches ${selector}`];
  for (const el of found) {
    const r = el.getBoundingClientRect();
    const name = `"${el.textContent.trim()}"`;
    if (r.width < 1 || r.height < 1) {
      faults.push(`${name} has no size`);
      continue;
    }
    for (const [x, y] of [
      [r.left + r.width / 2, r.top + r.height / 2],
      [r.left + 2, r.top + 2],
      [r.right - 2, r.bottom - 2],
    ]) {
      if (x < 0 || y < 0 || x > window.innerWidth || y > window.innerHeight) faults.push(`${name} is out of the window`);
      else if (!el.contains(document.elementFromPoint(x, y))) faults.push(`${name} is covered at ${Math.round(x)},${Math.round(y)}`);
    }
  }
  return faults;
}

// The elements with these test ids that are missing, or that something else
// covers at their centre, where a user clicks them, each with what lies on top
// there. (The corners of a button with rounded corners are not its own.)
function coveredAtCentre(...testIds) {
  const faults = [];
  for (const id of testIds) {
    const el = document.querySelector(`[data-testid="${id}"]`);
    if (!el) {
      faults.push(`${id} is missing`);
      continue;
    }
    const r = el.getBoundingClientRect();
    const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    if (el.contains(top)) continue;
    const what = top
      ? `${top.tagName.toLowerCase()}.${top.getAttribute('class') ?? ''} ${top.dataset.testid ?? ''}`
      : 'nothing (outside the window)';
    faults.push(`${id} under ${what.trim()}`);
  }
  return faults;
}

// What the field matching the first selector holds, and whether the button
// matching the second can be pressed; null while either is missing.
function typedAndEnabled(field, button) {
  const f = document.querySelector(field);
  const b = document.querySelector(button);
  return f && b ? { text: f.value, enabled: !b.disabled } : null;
}

// The entries the Activity view lists, newest first: each its tone and its
// message.
function activityEntries() {
  return [...document.querySelectorAll('[data-testid=activity-entry]')].map((e) => [
    e.dataset.tone,
    e.querySelector('[data-testid=activity-message]').textContent,
  ]);
}
