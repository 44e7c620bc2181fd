// The shell side of the state store: loading the document, writing every
// change to the record store (or to browser storage without a host), the daily
// backup, clearing the device. The document itself, its stamping, patches,
// merges and undo history live in the engine (store operations); this module
// only carries out the effects, in order, and reports how they went.
import { hostPresent, invoke as hostInvoke, storeTransport, type StoreTransport } from "./bridge";
import {
  call as engineCall,
  callRaw as engineCallRaw,
  documentBytes as engineDocumentBytes,
  sendDocumentInPieces as engineSendDocumentInPieces,
  loadReadBody as engineLoadReadBody,
  takePatchText as engineTakePatchText,
  withPatchBytes as engineWithPatchBytes,
} from "./engine";

export type StorageMode = "sqlite" | "localStorage";

export interface PersistenceServices {
  toast(message: string, options?: { kind?: string }): unknown;
}

export interface LoadResult {
  hydrated: boolean;
  loadError: string | null;
}

export interface StoreStatus {
  hydrated: boolean;
  loadError: string | null;
  mode: StorageMode | null;
  version: number;
  canUndo: boolean;
  canRedo: boolean;
}

export interface ChangeSummary {
  changed: boolean;
  version: number;
  canUndo: boolean;
  canRedo: boolean;
}

export interface MergeSummary {
  stats: Record<string, { added: number; updated: number; unchanged: number; conflicts: number; localOnly: number }>;
  owesPush: boolean;
  ahead: Record<string, string[]>;
  orphans: string[];
  summary: ChangeSummary;
}

export interface ReceiptGuard {
  protectedNames: string[];
  protectedTxIds: string[];
  liveNames: string[];
  restorableNames: string[];
  canRedo: boolean;
}

// What the store needs from its surroundings; the defaults are the web view's.
export interface PersistenceDeps {
  engine: {
    call<T>(op: string, args?: object): T;
    callRaw<T>(op: string, argsText: string | readonly string[]): T;
    // The patch storePreparePatch kept apart in the engine ({apart: true}).
    takePatchText(): string;
    // With the host's byte transport: a text operation on a response body
    // read straight into engine memory, and the kept patch or the whole
    // document lent as bytes from engine memory.
    loadReadBody?<T>(body: Response, today: string): Promise<T>;
    withPatchBytes?<T>(use: (bytes: Uint8Array) => Promise<T>): Promise<T>;
    documentBytes?(): Uint8Array;
    // The document's text handed out a piece at a time (the backup in pieces).
    sendDocumentInPieces?<T>(send: (bytes: Uint8Array, last: boolean) => Promise<T>): Promise<T>;
  };
  host: {
    present(): boolean;
    invoke<T>(name: string, args?: Record<string, unknown>): Promise<T>;
    // The store's byte transport (db_read, db_write and save_backup as bytes).
    store?(): StoreTransport | null;
  };
  storage: Pick<Storage, "getItem" | "setItem" | "removeItem"> | null;
  now(): Date;
  randomBytes(n: number): number[];
  console: Pick<Console, "warn" | "error">;
  dispatch(eventName: string): void;
  // Removes one entry of the platform's secure credential store.
  removeCredential(key: string): Promise<unknown>;
  // Resolves once the page has drawn what it shows now (the first write
  // after the load waits for it); at once when not given.
  nextFrame?(): Promise<void>;
}

interface Texts {
  moved: string;
  writeFailed: string;
  storageFull: string;
  backupKeepsFailing: string;
  backupStorageFull: string;
}

const DATA_KEY = "tolvar_data";
const LAST_BACKUP_KEY = "tolvar_last_backup";
const BACKUP_FAILS_KEY = "tolvar_backup_fails";
const CREDENTIALS_PREFIX = "tolvar_conn_creds_";


function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (typeof e === "string") return e;
  try {
    return JSON.stringify(e) ?? String(e);
  } catch {
    return String(e);
  }
}

function localDate(d: Date): string {
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

export class Persistence {
  private readonly deps: PersistenceDeps;
  private services: PersistenceServices | null = null;
  private texts: Texts | null = null;
  private loading: Promise<LoadResult> | null = null;
  private hydrated = false;
  private loadError: string | null = null;
  private mode: StorageMode | null = null;
  private version = 0;
  private canUndoFlag = false;
  private canRedoFlag = false;
  private queue: Promise<unknown> = Promise.resolve();
  private readonly listeners = new Set<(s: StoreStatus) => void>();
  private readonly writtenListeners = new Set<() => void>();

  constructor(deps: PersistenceDeps) {
    this.deps = deps;
  }

  status(): StoreStatus {
    return {
      hydrated: this.hydrated,
      loadError: this.loadError,
      mode: this.mode,
      version: this.version,
      canUndo: this.canUndoFlag,
      canRedo: this.canRedoFlag,
    };
  }

  subscribe(listener: (s: StoreStatus) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  // Called after every successful write whose document is still current
  // (the receipt clean-up runs from here).
  onWritten(listener: () => void): () => void {
    this.writtenListeners.add(listener);
    return () => this.writtenListeners.delete(listener);
  }

  private notify(): void {
    const s = this.status();
    for (const l of [...this.listeners]) {
      try {
        l(s);
      } catch (e) {
        this.deps.console.error("Store listener failed:", e);
      }
    }
  }

  private take(summary: ChangeSummary): ChangeSummary {
    this.version = summary.version;
    this.canUndoFlag = summary.canUndo;
    this.canRedoFlag = summary.canRedo;
    return summary;
  }

  private stamp(): { now: string; today: string } {
    const d = this.deps.now();
    return { now: d.toISOString(), today: localDate(d) };
  }

  private toast(message: string, kind: string): void {
    try {
      this.services?.toast(message, { kind });
    } catch (e) {
      this.deps.console.error("Toast failed:", e);
    }
  }

  // The host's byte transport, when both it and the engine's side of it are there.
  private transport(): StoreTransport | null {
    const { engine, host } = this.deps;
    if (!engine.loadReadBody || !engine.withPatchBytes || !engine.documentBytes) return null;
    return host.store?.() ?? null;
  }

  private readBrowserCopy(): unknown {
    try {
      const text = this.deps.storage?.getItem(DATA_KEY);
      if (text === null || text === undefined) return null;
      const doc = JSON.parse(text);
      return doc !== null && typeof doc === "object" && !Array.isArray(doc) ? doc : null;
    } catch {
      return null;
    }
  }

  // --- load ---------------------------------------------------------------

  // Loads the document once; a second call while loading shares the first.
  load(services: PersistenceServices): Promise<LoadResult> {
    this.services = services;
    if (!this.loading) this.loading = this.loadOnce();
    return this.loading;
  }

  private async loadOnce(): Promise<LoadResult> {
    const { engine, host } = this.deps;
    try {
      this.texts = engine.call<Texts>("persistenceTexts", {});
      const { today } = this.stamp();
      let moved = false;
      let warnings: Array<{ message: string; detail: string }> = [];
      if (!host.present()) {
        this.mode = "localStorage";
        this.take(engine.call<{ summary: ChangeSummary }>("storeLoad", { document: this.readBrowserCopy(), today }).summary);
      } else {
        // With the host there, a store that does not answer is a failed
        // load, never a reason to fall back to browser storage.
        this.mode = "sqlite";
        type Loaded = { warnings: typeof warnings; summary: ChangeSummary };
        // Over the byte transport the read (asked for at start) goes into
        // the engine while the host says whether the store is empty: at
        // 100,000 rows that answer comes about as late as the read's last
        // bytes, and waiting for it first left the engine idle meanwhile.
        const transport = this.transport();
        const reading =
          transport && engine.loadReadBody
            ? transport.read().then((body) => engine.loadReadBody!<Loaded>(body, today))
            : null;
        reading?.catch(() => undefined);
        let empty: unknown;
        try {
          empty = await host.invoke<unknown>("db_is_empty");
        } catch (e) {
          // The engine is not left loading behind a failed load.
          await reading?.catch(() => undefined);
          throw e;
        }
        if (empty === true) {
          // An empty store's read is not used; it is done before the
          // document it would have loaded is replaced.
          await reading?.catch(() => undefined);
          const copy = this.readBrowserCopy();
          moved = copy !== null;
          this.take(engine.call<{ summary: ChangeSummary }>("storeLoad", { document: copy, today }).summary);
        } else {
          let answer: Loaded;
          if (reading) {
            answer = await reading;
          } else {
            const prefix = `{"today":${JSON.stringify(today)},"read":`;
            const text = await host.invoke<unknown>("db_read");
            if (typeof text !== "string")
              throw new Error("The local database answered with something that is not a read result.");
            answer = engine.callRaw<Loaded>("storeLoadRead", [prefix, text, "}"]);
          }
          warnings = answer.warnings;
          this.take(answer.summary);
        }
      }
      for (const w of warnings) this.deps.console.warn(w.message, w.detail);
      this.hydrated = true;
      this.loadError = null;
      if (moved) this.toast(this.texts.moved, "info");
      this.notify();
      // The first write stores what the load stage changed (everything, for
      // a browser copy moved into the database) and takes the daily backup,
      // once the first screen is drawn: writing the backup of a large
      // document takes a good part of a second.
      void this.queueWrite(true);
      return { hydrated: true, loadError: null };
    } catch (e) {
      this.deps.console.error("Tolvar load failed:", e);
      this.loadError = errorText(e);
      this.hydrated = false;
      this.notify();
      return { hydrated: false, loadError: this.loadError };
    }
  }

  // --- changes ------------------------------------------------------------

  private requireLoaded(): void {
    if (!this.hydrated) throw new Error("The document is not loaded.");
  }

  private changed(summary: ChangeSummary): ChangeSummary {
    this.take(summary);
    if (summary.changed) {
      this.notify();
      void this.queueWrite();
    } else {
      this.notify();
    }
    return summary;
  }

  // Applies a named engine change, e.g. change("removeRecord", {collection, id}).
  change(op: string, args: object = {}): ChangeSummary {
    this.requireLoaded();
    const { now, today } = this.stamp();
    return this.changed(
      this.deps.engine.call<ChangeSummary>("storeChange", { op, args, now, today, random: this.deps.randomBytes(16) }),
    );
  }

  // Lays a partial document over the current one (settings, mostly).
  setState(partial: Record<string, unknown>): ChangeSummary {
    this.requireLoaded();
    const { now, today } = this.stamp();
    return this.changed(
      this.deps.engine.call<ChangeSummary>("storeSetState", { partial, now, today, random: this.deps.randomBytes(16) }),
    );
  }

  // Records the transaction list (and the named settings) before a change.
  pushUndo(settingNames?: string[]): void {
    this.requireLoaded();
    this.take(this.deps.engine.call<ChangeSummary>("storePushUndo", settingNames ? { settingNames } : {}));
    this.notify();
  }

  undo(): ChangeSummary {
    this.requireLoaded();
    return this.changed(this.deps.engine.call<ChangeSummary>("storeUndo", { now: this.stamp().now }));
  }

  redo(): ChangeSummary {
    this.requireLoaded();
    return this.changed(this.deps.engine.call<ChangeSummary>("storeRedo", { now: this.stamp().now }));
  }

  clearUndo(): void {
    this.take(this.deps.engine.call<ChangeSummary>("storeClearUndo", {}));
    this.notify();
  }

  canUndo(): boolean {
    return this.canUndoFlag;
  }

  canRedo(): boolean {
    return this.canRedoFlag;
  }

  // Merges a copy of the document from the cloud (tombstones in `_deleted`).
  applyCloudSync(remote: object): MergeSummary {
    this.requireLoaded();
    const { now, today } = this.stamp();
    const r = this.deps.engine.call<MergeSummary>("storeApplyCloudSync", { remote, now, today });
    this.changed(r.summary);
    return r;
  }

  receiptGuard(): ReceiptGuard {
    return this.deps.engine.call<ReceiptGuard>("storeReceiptGuard", { now: this.stamp().now });
  }

  // The whole current document as JSON text.
  documentText(): string {
    return this.deps.engine.call<string>("storeDocumentText", {});
  }

  // Empties the document and the disk. True when everything went; false when
  // the clearing write or the receipt purge failed.
  async clearDeviceData(base?: object): Promise<boolean> {
    this.requireLoaded();
    const { engine, host, storage } = this.deps;
    const r = engine.call<{ connectionIds: string[]; summary: ChangeSummary }>("storeClearDeviceData", {
      base: base ?? engine.call<object>("storeEmptyBase", {}),
    });
    await Promise.all(
      r.connectionIds.map((id) => this.deps.removeCredential(CREDENTIALS_PREFIX + id).catch(() => undefined)),
    );
    this.take(r.summary);
    this.deps.dispatch("tolvar-cleared");
    this.notify();
    if (this.mode === "sqlite") {
      // The browser copy of an earlier release would be adopted again the
      // next time the store is empty.
      try {
        storage?.removeItem(DATA_KEY);
      } catch {
        // Nothing more can be done about browser storage here.
      }
    }
    const written = await this.queueWrite();
    if (!host.present()) return written;
    if (!written) return false;
    try {
      await host.invoke("purge_receipts");
      return true;
    } catch (e) {
      this.deps.console.error("Purge failed:", e);
      return false;
    }
  }

  // --- writing --------------------------------------------------------------

  // Queues a write of the current document; resolves with whether it went
  // to disk (a write that found nothing to send counts as done).
  queueWrite(afterFrame = false): Promise<boolean> {
    if (!this.hydrated || this.loadError !== null) return Promise.resolve(false);
    const run = this.queue.then(() => (afterFrame ? this.deps.nextFrame?.() : undefined)).then(() => this.writeOnce());
    this.queue = run.catch(() => undefined);
    return run;
  }

  // Resolves when every queued write has finished.
  async idle(): Promise<void> {
    let seen: Promise<unknown>;
    do {
      seen = this.queue;
      await seen;
    } while (seen !== this.queue);
  }

  private async writeOnce(): Promise<boolean> {
    const { engine, host, storage } = this.deps;
    const texts = this.texts!;
    const startVersion = engine.call<{ summary: ChangeSummary }>("storeStatus", {}).summary.version;
    let ok = true;
    try {
      if (this.mode === "sqlite") {
        // A large patch (an import) stays in the engine and is read from its
        // memory in one pass rather than escaped into the answer.
        const w = engine.call<{ writeId: number; patch: string | null; patchApart: boolean }>("storePreparePatch", {
          apart: true,
        });
        const transport = this.transport();
        const send = (): Promise<unknown> => {
          if (w.patchApart && transport && engine.withPatchBytes)
            return engine.withPatchBytes((bytes) => transport.write(bytes));
          const patch = w.patchApart ? engine.takePatchText() : w.patch;
          return host.invoke("db_write", { patch });
        };
        if (w.patchApart || w.patch !== null) {
          try {
            await send();
          } catch (e) {
            engine.call("storeWriteDone", { writeId: w.writeId, ok: false });
            throw e;
          }
          engine.call("storeWriteDone", { writeId: w.writeId, ok: true });
        }
      } else {
        if (!storage) throw new Error("Browser storage is not available.");
        storage.setItem(DATA_KEY, engine.call<string>("storeDocumentText", {}));
      }
    } catch (e) {
      ok = false;
      this.deps.console.error("Persist failed:", e);
      this.toast(this.mode === "sqlite" ? texts.writeFailed : texts.storageFull, "error");
    }
    const nowVersion = engine.call<{ summary: ChangeSummary }>("storeStatus", {}).summary.version;
    if (nowVersion !== startVersion) return ok; // the later change's write does the rest
    if (ok)
      for (const l of [...this.writtenListeners]) {
        try {
          l();
        } catch (e) {
          this.deps.console.error("After-write step failed:", e);
        }
      }
    if (host.present()) await this.dailyBackup(ok);
    else {
      try {
        storage?.removeItem(BACKUP_FAILS_KEY);
      } catch {
        // ignored: the count only matters with a host
      }
    }
    return ok;
  }

  private async dailyBackup(writeOk: boolean): Promise<void> {
    const { storage, host, engine } = this.deps;
    const texts = this.texts!;
    const today = this.stamp().today;
    let last: string | null = null;
    try {
      last = storage?.getItem(LAST_BACKUP_KEY) ?? null;
    } catch {
      last = null;
    }
    if (!engine.call<boolean>("backupDue", { writeOk, last, today })) return;
    try {
      const transport = this.transport();
      if (transport?.backupPiece && engine.sendDocumentInPieces) {
        // In pieces, so that neither the page nor the host holds the whole text.
        let piece = 0;
        await engine.sendDocumentInPieces((bytes, last) => transport.backupPiece!(bytes, today, piece++, last));
      } else if (transport && engine.documentBytes) await transport.backup(engine.documentBytes(), today);
      else await host.invoke("save_backup", { content: engine.call<string>("storeDocumentText", {}), date: today });
      try {
        storage?.setItem(LAST_BACKUP_KEY, today);
        storage?.removeItem(BACKUP_FAILS_KEY);
      } catch {
        // The backup itself is on disk; the next write tries again.
      }
    } catch (e) {
      this.deps.console.error("Daily backup failed:", e);
      try {
        if (!storage) throw new Error("Browser storage is not available.");
        const failed = engine.call<{ count: number; message: string | null }>("backupFailed", {
          previous: storage.getItem(BACKUP_FAILS_KEY),
        });
        storage.setItem(BACKUP_FAILS_KEY, String(failed.count));
        if (failed.message) this.toast(failed.message, "error");
      } catch {
        this.toast(texts.backupStorageFull, "error");
      }
    }
  }
}

// After the next frame is drawn: a task queued from the frame's callback
// runs once it is painted. A page that draws no frames (hidden) waits at
// most a quarter of a second.
export function afterNextPaint(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame !== "function") return resolve();
    const late = setTimeout(resolve, 250);
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(late);
        resolve();
      }, 0),
    );
  });
}

function browserDeps(): PersistenceDeps {
  let storage: PersistenceDeps["storage"] = null;
  try {
    storage = typeof localStorage !== "undefined" ? localStorage : null;
  } catch {
    storage = null;
  }
  return {
    engine: {
      call: engineCall,
      callRaw: engineCallRaw,
      takePatchText: engineTakePatchText,
      loadReadBody: engineLoadReadBody,
      withPatchBytes: engineWithPatchBytes,
      documentBytes: engineDocumentBytes,
      sendDocumentInPieces: engineSendDocumentInPieces,
    },
    host: { present: hostPresent, invoke: hostInvoke, store: storeTransport },
    storage,
    now: () => new Date(),
    randomBytes: (n) => Array.from(crypto.getRandomValues(new Uint8Array(n))),
    console,
    dispatch: (name) => {
      if (typeof window !== "undefined") window.dispatchEvent(new Event(name));
    },
    removeCredential: (key) => credentialRemover(key),
    nextFrame: afterNextPaint,
  };
}

// Bank connections keep their credentials in the platform's secure store;
// the code that puts them there says how to remove one.
let credentialRemover: (key: string) => Promise<unknown> = () => Promise.resolve();
export function setCredentialRemover(fn: (key: string) => Promise<unknown>): void {
  credentialRemover = fn;
}

let shared: Persistence | null = null;

// The program's one store.
export function persistence(): Persistence {
  if (!shared) shared = new Persistence(browserDeps());
  return shared;
}

export function load(services: PersistenceServices): Promise<LoadResult> {
  return persistence().load(services);
}
export function change(op: string, args: object = {}): ChangeSummary {
  return persistence().change(op, args);
}
export function setState(partial: Record<string, unknown>): ChangeSummary {
  return persistence().setState(partial);
}
export function pushUndo(settingNames?: string[]): void {
  persistence().pushUndo(settingNames);
}
export function undo(): ChangeSummary {
  return persistence().undo();
}
export function redo(): ChangeSummary {
  return persistence().redo();
}
export function clearUndo(): void {
  persistence().clearUndo();
}
export function canUndo(): boolean {
  return persistence().canUndo();
}
export function canRedo(): boolean {
  return persistence().canRedo();
}
export function status(): StoreStatus {
  return persistence().status();
}
export function subscribe(listener: (s: StoreStatus) => void): () => void {
  return persistence().subscribe(listener);
}
export function applyCloudSync(remote: object): MergeSummary {
  return persistence().applyCloudSync(remote);
}
export function clearDeviceData(base?: object): Promise<boolean> {
  return persistence().clearDeviceData(base);
}
export function receiptGuard(): ReceiptGuard {
  return persistence().receiptGuard();
}
export function documentText(): string {
  return persistence().documentText();
}
export function onWritten(listener: () => void): () => void {
  return persistence().onWritten(listener);
}
// Resolves when every queued write has finished.
export function idle(): Promise<void> {
  return persistence().idle();
}
