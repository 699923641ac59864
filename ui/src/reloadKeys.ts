// The shipped page keeps the browser's reload shortcuts from reloading it: what only the running
// page receives (an installation's node token) would be lost. A dev server keeps them for work on
// the page. The page's own reload (the return to the onboarding) does not go through a key.

/** F5, Shift+F5, Ctrl+F5, Ctrl+R, Ctrl+Shift+R and the keyboard's Refresh key. */
export function isReloadKey(e: KeyboardEvent): boolean {
  if (e.key === 'BrowserRefresh') return true;
  if (e.altKey || e.metaKey) return false;
  if (e.key === 'F5') return !(e.ctrlKey && e.shiftKey);
  // The browser goes by the R key's code, which on a layout without Latin letters types another one.
  return e.ctrlKey && (e.key.toLowerCase() === 'r' || e.keyCode === 82);
}

/** In the production build only; wherever the focus is, so on the window before anything else. */
export function keepPageOnReloadKeys(target: Window = window): () => void {
  if (!import.meta.env.PROD) return () => {};
  const onKeyDown = (e: KeyboardEvent) => {
    if (isReloadKey(e)) e.preventDefault();
  };
  target.addEventListener('keydown', onKeyDown, { capture: true });
  return () => target.removeEventListener('keydown', onKeyDown, { capture: true });
}
