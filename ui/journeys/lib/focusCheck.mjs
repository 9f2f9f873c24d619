// Whether anything that takes the focus is left under something else once
// focused: for each focusable element of the page (or of the window open on
// top of it), focus it, let the web view scroll it into view, and ask which
// element lies at its centre: it must be the element or inside it.

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), ' +
  '[tabindex]:not([tabindex="-1"])';

/**
 * Answers { checked, covered: [{ what, hit, rect }] } for the focusable
 * elements of the topmost window, or of the whole page when none is open.
 */
export async function coveredFocusables(h) {
  const d = h.till.driver;
  await d.manage().setTimeouts({ script: 120000 });
  return d.executeAsyncScript(
    `const [selector, done] = [arguments[0], arguments[arguments.length - 1]];
     const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
     const describe = (e) => e ? (e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') + (e.className && typeof e.className === 'string' ? '.' + e.className.trim().split(/\\s+/).join('.') : '') +
       ' "' + (e.getAttribute('aria-label') || e.textContent || e.placeholder || '').trim().slice(0, 40) + '"') : 'nothing';
     (async () => {
       const dialogs = [...document.querySelectorAll('[role="dialog"]')];
       const scope = dialogs.length ? dialogs[dialogs.length - 1] : document;
       const all = [...scope.querySelectorAll(selector)].filter((e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden');
       const covered = [];
       for (const e of all) {
         e.focus();
         await frame();
         if (document.activeElement !== e) continue;
         const r = e.getBoundingClientRect();
         const x = r.left + r.width / 2, y = r.top + r.height / 2;
         const hit = document.elementFromPoint(x, y);
         if (!hit || !(hit === e || e.contains(hit))) {
           covered.push({ what: describe(e), hit: describe(hit), rect: [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)] });
         }
       }
       done({ checked: all.length, covered });
     })().catch((error) => done({ checked: 0, covered: [{ what: 'the check failed', hit: String(error), rect: [] }] }));`,
    FOCUSABLE,
  );
}
