import { useCallback, useRef, useState } from 'react';

/**
 * One action that must not run twice: `begin` says whether it may start and marks it running at
 * once, so that a second press in the same moment is refused; `busy` is its look.
 */
export function useBusy() {
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const set = useCallback((on: boolean) => {
    running.current = on;
    setBusy(on);
  }, []);
  const begin = useCallback(() => {
    if (running.current) return false;
    set(true);
    return true;
  }, [set]);
  const end = useCallback(() => set(false), [set]);
  return { busy, begin, end };
}
