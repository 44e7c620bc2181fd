// The navigation state: the current section, the parameters handed to it and a
// counter that grows on every navigation (so that going to the section already
// shown resets it: a view closes its open detail when the counter changes).
import { call } from "./engine";

export type NavParams = Record<string, unknown> | null;
export interface NavState {
  section: string;
  params: NavParams;
  counter: number;
}

let state: NavState = { section: "dashboard", params: null, counter: 0 };
const listeners = new Set<(s: NavState) => void>();

export function navState(): NavState {
  return state;
}

export function onNavigate(fn: (s: NavState) => void): () => void {
  listeners.add(fn);
  return () => void listeners.delete(fn);
}

export function navigate(section: string, params: NavParams = null): void {
  const id = call<string>("shellResolveSection", { section: typeof section === "string" ? section : "" });
  state = { section: id, params: params && typeof params === "object" ? params : null, counter: state.counter + 1 };
  for (const l of listeners) l(state);
}

// Things that close before anything else on Escape or the platform's back
// action: an open menu, the "More" panel, a dialog. The last opened closes
// first.
const closers: Array<() => void> = [];

export function pushCloser(close: () => void): () => void {
  closers.push(close);
  return () => {
    const i = closers.lastIndexOf(close);
    if (i >= 0) closers.splice(i, 1);
  };
}

// Closes the topmost open layer; answers whether there was one.
export function closeTopLayer(): boolean {
  const close = closers.pop();
  if (!close) return false;
  close();
  return true;
}

// The platform back action (a phone's back gesture, the browser's back
// button) first closes what Escape would close. Each open layer keeps one
// history entry for the back action to consume.
// A layer that closes by itself steps its history entry back; that step is
// not a back action and must not close the layer beneath.
let ownSteps = 0;

export function installBackAction(): void {
  window.addEventListener("popstate", () => {
    if (ownSteps > 0) {
      ownSteps--;
      return;
    }
    closeTopLayer();
  });
}

// Registers an open layer (menu, panel, dialog) with Escape and the back
// action. `close` hides it; the answer is what the layer calls when it closes
// by other means (its own button, a choice), which also drops its history
// entry.
export function openLayer(close: () => void): () => void {
  let open = true;
  const release = pushCloser(() => {
    open = false;
    close();
  });
  try {
    history.pushState({ tolvarLayer: true }, "");
  } catch {
    // Without history, Escape still closes the layer.
  }
  return () => {
    if (!open) return;
    open = false;
    release();
    close();
    if (history.state?.tolvarLayer) {
      ownSteps++;
      history.back();
    }
  };
}
