// Start-up of the application layer, in order: the window-level error
// handlers, the version from the host, the reinstall check, "Opening Tolvar…"
// while the document loads, then the load-failure screen or the frame.
import { render } from "preact";
import { hostPresent, startStoreRead } from "../core/bridge";
import { call, loadEngine } from "../core/engine";
import { applyStoredAppearance, setAccent, setAmbient, setStyle, setTheme } from "../core/appearance";
import { CrashBoundary } from "../core/crash";
import { handPreferencesToEngine } from "../core/device_prefs";
import { installBackAction, closeTopLayer, navigate } from "../core/navigation";
import { loadedModuleKeys, preloadInIdle } from "../core/lazy_view";
import { installShortcuts } from "../core/shortcuts";
import { toast } from "../core/toasts";
import { flushEarlyErrors, logError, openLink, readHostVersion, saveFile, setVersion } from "../core/services";
import { afterNextPaint, type Persistence } from "../core/persistence";
import type { ShellServices } from "../core/view";
import { startupHooks } from "./startup";
import { Frame, dialogs, type FrameHooks } from "./Frame";
import { inboxItems } from "../core/inbox";
import { watchTransferCheck } from "../transactions/transfer_inbox";
import { sectionViews } from "./sections";
import "./styles/index.css";

const root = document.getElementById("root")!;
document.documentElement.dataset.host = hostPresent() ? "present" : "absent";

// 1. Uncaught errors and unhandled rejections go to the error log.
window.addEventListener("error", (e) => {
  logError("window.onerror", e.error ?? e.message, e.error?.stack);
});
window.addEventListener("unhandledrejection", (e) => {
  const r = e.reason as { stack?: unknown } | undefined;
  logError("unhandledrejection", e.reason, r && typeof r === "object" ? r.stack : undefined);
});

const services: ShellServices = { navigate, toast, saveFile, openLink, logError };

function showOpening(text: string) {
  root.replaceChildren();
  const div = document.createElement("div");
  div.className = "opening";
  div.setAttribute("role", "status");
  div.textContent = text;
  root.appendChild(div);
}

interface FailureScreen {
  heading: string;
  text: string;
  error: string;
}

function LoadFailure({ screen }: { screen: FailureScreen }) {
  return (
    <div class="load-failure" role="alert">
      <div class="load-failure-card">
        <h1>{screen.heading}</h1>
        <p>{screen.text}</p>
        <pre class="load-failure-error">{screen.error}</pre>
      </div>
    </div>
  );
}

// The engine holds every text; when the engine itself cannot start, these few
// words are all the window can say.
function engineFailure(error: unknown) {
  const pre = document.createElement("pre");
  pre.textContent = String(error instanceof Error ? error.message : error);
  const h = document.createElement("h1");
  h.textContent = "Tolvar could not be opened";
  const card = document.createElement("div");
  card.className = "load-failure-card";
  card.append(h, pre);
  const wrap = document.createElement("div");
  wrap.className = "load-failure";
  wrap.setAttribute("role", "alert");
  wrap.appendChild(card);
  root.replaceChildren(wrap);
}

const frameHooks: FrameHooks = {
  openUnassigned: () => startupHooks.openUnassigned(),
  openReleaseNotes: () => startupHooks.openReleaseNotes(),
  openCsvImport: () => startupHooks.openCsvImport(),
  openImportReview: (rows) => startupHooks.openImportReview(rows),
};

// A small handle for the desktop self-test and the browser tests.
declare global {
  interface Window {
    __tolvarShell?: {
      services: ShellServices;
      store: Persistence;
      engine: typeof call;
      loadedViews: typeof loadedModuleKeys;
      appearance: { setStyle: typeof setStyle; setAccent: typeof setAccent; setAmbient: typeof setAmbient; setTheme: typeof setTheme };
      undoCount: number;
      redoCount: number;
      newTransactionCount: number;
      openTransferReview(newIds?: string[] | null): void;
      openTransferCheck(): void;
      inboxItems: typeof inboxItems;
      openCsvImport: () => void;
    };
  }
}

async function start() {
  // 2. The version; 3. the reinstall check with it.
  const versionPromise = readHostVersion();
  try {
    await loadEngine();
  } catch (e) {
    engineFailure(e);
    return;
  }
  // The store's read starts once the engine is there to take it: the bytes
  // of a large read arriving meanwhile would only wait, and slow the
  // engine's own start.
  startStoreRead();
  flushEarlyErrors();
  handPreferencesToEngine();
  const version = await versionPromise;
  setVersion(version);
  try {
    await startupHooks.reinstallCheck(version);
  } catch (e) {
    logError("reinstall-check", e, (e as Error)?.stack);
  }

  // 4. "Opening Tolvar…" while the document loads.
  showOpening(call("shellSections", {}).opening);
  const { store, loadError } = await startupHooks.loadDocument(services);
  if (loadError !== null) {
    root.replaceChildren();
    render(<LoadFailure screen={call<FailureScreen>("loadFailureScreen", { error: loadError })} />, root);
    return;
  }

  // 5. Loaded: appearance, then the frame, shortcuts, back action, preloading.
  applyStoredAppearance();
  const handle = {
    services,
    store,
    engine: call,
    loadedViews: loadedModuleKeys,
    appearance: { setStyle, setAccent, setAmbient, setTheme },
    undoCount: 0,
    redoCount: 0,
    newTransactionCount: 0,
    openTransferReview: (newIds?: string[] | null) => dialogs()?.openTransferReview(newIds),
    openTransferCheck: () => dialogs()?.openTransferCheck(),
    inboxItems,
    openCsvImport: frameHooks.openCsvImport,
  };
  window.__tolvarShell = handle;
  installShortcuts({
    undo: () => {
      handle.undoCount++;
      startupHooks.undo(store);
    },
    redo: () => {
      handle.redoCount++;
      startupHooks.redo(store);
    },
    newTransaction: () => {
      handle.newTransactionCount++;
      startupHooks.newTransaction();
    },
  });
  installBackAction();
  window.addEventListener("keydown", (e) => {
    if (e.key === "Escape" && !e.defaultPrevented && closeTopLayer()) e.preventDefault();
  });
  root.replaceChildren();
  render(
    <CrashBoundary>
      <Frame version={version} store={store} services={services} hooks={frameHooks} />
    </CrashBoundary>,
    root,
  );
  // The transfer check reads every bank row (a good tenth of a second at
  // 100,000 transactions): it waits, as the first write does, until the frame
  // with the document is on the screen.
  void afterNextPaint().then(() => watchTransferCheck(store));
  await startupHooks.afterLoad(store);
  preloadInIdle(Object.entries(sectionViews).map(([id, load]) => [`section:${id}`, load]));
}

void start();
