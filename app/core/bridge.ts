// The only code that knows whether the native host is there.

type Invoke = (name: string, args?: Record<string, unknown>) => Promise<unknown>;

interface HostBridge {
  invoke: Invoke;
  platform?: (name: string, args?: Record<string, unknown>) => Promise<unknown>;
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
