// Hooks the section views share.
import { useEffect, useState } from "preact/hooks";
import { call } from "./engine";
import type { Persistence } from "./persistence";

// The local date, kept current while the view is open (the window may stay
// open past midnight): every 10 minutes and when the window regains focus.
export function useToday(): string {
  const read = () => call<string>("todayLocal", { now: Date.now() });
  const [today, setToday] = useState(read);
  useEffect(() => {
    const refresh = () => setToday(read());
    const timer = setInterval(refresh, 10 * 60 * 1000);
    window.addEventListener("focus", refresh);
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", refresh);
    };
  }, []);
  return today;
}

// The store's document version; the view draws again when it changes.
export function useStoreVersion(store: Persistence): number {
  const [version, setVersion] = useState(() => store.status().version);
  useEffect(() => store.subscribe((s) => setVersion(s.version)), [store]);
  return version;
}

// Draws the view again on every word from the store (a new document, and
// also the undo flags and the load state, which leave the version as it is).
export function useStoreUpdates(store: Persistence): void {
  const [, setCount] = useState(0);
  useEffect(() => store.subscribe(() => setCount((n) => n + 1)), [store]);
}
