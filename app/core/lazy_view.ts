// Loading a view module on first use, with the retries the engine plans
// (300 ms, 1,000 ms, 2,500 ms; a retry fetches the missing module's address
// again with a fresh "reimport" parameter so a cached failure is not reused),
// and the idle-time preloading of every section view.
import { useEffect, useState } from "preact/hooks";
import { call } from "./engine";

export class ViewLoadError extends Error {
  readonly loadFailure = true;
  constructor(cause: unknown) {
    super(cause instanceof Error ? cause.message : String(cause));
    this.name = "ViewLoadError";
    if (cause instanceof Error && cause.stack) this.stack = cause.stack;
  }
}

interface RetryPlan {
  retry: boolean;
  delayMs?: number;
  address?: string | null;
  loadFailure?: boolean;
}

let reimportCounter = 0;
// Modules loaded so far, by key ("section:loans"); a view drawn from here
// shows at once.
const loadedModules = new Map<string, unknown>();
const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

// Loads `load()`'s module, retrying as planned; `usable` tells a module that
// holds what the caller needs (a re-fetched dependency does not, and the
// original load is repeated then). Rejects with a ViewLoadError at the end.
export async function loadWithRetry<M>(load: () => Promise<M>, usable: (m: unknown) => m is M): Promise<M> {
  let failures = 0;
  let address: string | null = null;
  for (;;) {
    try {
      if (address) {
        const fetched: unknown = await import(/* webpackIgnore: true */ address);
        if (usable(fetched)) return fetched;
      }
      return await load();
    } catch (e) {
      failures += 1;
      const plan = call<RetryPlan>("viewLoadRetry", {
        failures,
        message: e instanceof Error ? e.message : String(e),
        now: Date.now(),
        counter: ++reimportCounter,
      });
      if (!plan.retry) throw new ViewLoadError(e);
      address = plan.address ?? null;
      await sleep(plan.delayMs ?? 0);
    }
  }
}

interface IdleDeadline {
  didTimeout: boolean;
  timeRemaining(): number;
}
type IdleWindow = Window & {
  requestIdleCallback?: (cb: (d: IdleDeadline) => void, opts?: { timeout: number }) => number;
};

// Loads every module, one after another, in idle time; failures are ignored
// (the view's own load retries when it is opened). Where idle periods are not
// available (WebKitGTK) a timer runs every 220 ms with an 8 ms budget.
export function preloadInIdle(entries: Array<[key: string, load: () => Promise<unknown>]>): () => void {
  const pending = entries.map(([key, load]) => () =>
    loadedModules.has(key) ? Promise.resolve() : load().then((m) => void loadedModules.set(key, m)),
  );
  let stopped = false;
  const w = window as IdleWindow;

  const next = (): Promise<unknown> => pending.shift()!().catch(() => undefined);

  const idleTurn = (d: IdleDeadline) => {
    if (stopped) return;
    if (pending.length && (d.didTimeout || d.timeRemaining() > 4)) {
      void next().then(schedule);
    } else {
      schedule();
    }
  };
  const timerTurn = () => {
    if (stopped) return;
    const start = performance.now();
    // One load starts per turn while the budget lasts; the next turn waits
    // for it so loads never overlap.
    if (pending.length && performance.now() - start < 8) {
      void next().then(schedule);
    } else {
      schedule();
    }
  };
  function schedule() {
    if (stopped || !pending.length) return;
    if (typeof w.requestIdleCallback === "function") w.requestIdleCallback(idleTurn, { timeout: 2000 });
    else setTimeout(timerTurn, 220);
  }
  schedule();
  return () => {
    stopped = true;
  };
}

// A view or large dialog module by key, loaded on first use with the retries
// above: null while it loads; a module that could not be loaded is thrown
// during drawing, so the crash boundary shows the load-failure screen.
export function useLazyModule<M>(key: string, load: () => Promise<M>, usable: (m: unknown) => m is M): M | null {
  const [, rerender] = useState(0);
  const [failure, setFailure] = useState<unknown>(null);
  useEffect(() => {
    if (loadedModules.has(key)) return;
    let live = true;
    loadWithRetry(load, usable).then(
      (m) => {
        loadedModules.set(key, m);
        if (live) rerender((n) => n + 1);
      },
      (e) => live && setFailure(e),
    );
    return () => {
      live = false;
    };
  }, [key]);
  if (failure) throw failure;
  return (loadedModules.get(key) as M | undefined) ?? null;
}

// The keys of the modules loaded so far (for the self-test and diagnostics).
export function loadedModuleKeys(): string[] {
  return [...loadedModules.keys()];
}
