// The only code that knows whether the native host is there.

type Invoke = (name: string, args?: Record<string, unknown>) => Promise<unknown>;

interface HostBridge {
  invoke: Invoke;
  platform?: (name: string, args?: Record<string, unknown>) => Promise<unknown>;
  // The store's large texts as bytes on the app's own scheme (the host's
  // bridge script adds its token).
  storeRead?: () => Promise<Response>;
  storeWrite?: (bytes: Uint8Array) => Promise<unknown>;
  storeBackup?: (bytes: Uint8Array, date: string) => Promise<unknown>;
  storeBackupPiece?: (bytes: Uint8Array, date: string, piece: number, last: boolean) => Promise<unknown>;
}

// The store's byte transport, when the host offers it.
export interface StoreTransport {
  read(): Promise<Response>;
  write(bytes: Uint8Array): Promise<unknown>;
  backup(bytes: Uint8Array, date: string): Promise<unknown>;
  // The same in pieces, numbered from 0 and sent in order, each once the one
  // before is answered (`last` on the final one, whose answer is the backup's).
  backupPiece?(bytes: Uint8Array, date: string, piece: number, last: boolean): Promise<unknown>;
}

declare global {
  interface Window {
    __TOLVAR__?: HostBridge;
  }
}

export function hostPresent(): boolean {
  return typeof window !== "undefined" && typeof window.__TOLVAR__?.invoke === "function";
}

// Calls a host command; rejects with the host's one error text.
export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = window.__TOLVAR__;
  if (!bridge) return Promise.reject("the desktop host is not available");
  return bridge.invoke(name, args) as Promise<T>;
}

// Calls a platform service (links, notifications, version, restart).
export function platform<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = window.__TOLVAR__;
  if (!bridge?.platform) return Promise.reject("the desktop host is not available");
  return bridge.platform(name, args) as Promise<T>;
}

let earlyRead: Promise<Response> | null = null;

// Asks the host for the store's read answer at once, at start, so that it is
// read and carried over while the engine loads; the document's load takes it
// (a store that turns out empty leaves it unused).
export function startStoreRead(): void {
  const b = typeof window !== "undefined" ? window.__TOLVAR__ : undefined;
  if (earlyRead || !b?.storeRead) return;
  earlyRead = b.storeRead();
  earlyRead.catch(() => undefined);
}

export function storeTransport(): StoreTransport | null {
  const b = typeof window !== "undefined" ? window.__TOLVAR__ : undefined;
  if (!b?.storeRead || !b.storeWrite || !b.storeBackup) return null;
  const { storeRead, storeWrite, storeBackup, storeBackupPiece } = b;
  return {
    read: () => {
      const early = earlyRead;
      earlyRead = null;
      return early ?? storeRead();
    },
    write: (bytes) => storeWrite(bytes),
    backup: (bytes, date) => storeBackup(bytes, date),
    ...(storeBackupPiece
      ? { backupPiece: (bytes: Uint8Array, date: string, piece: number, last: boolean) => storeBackupPiece(bytes, date, piece, last) }
      : {}),
  };
}
