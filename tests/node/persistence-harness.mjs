// Runs the shell's persistence module in Node against the real WebAssembly
// engine and the real host commands: a tiny stand-in for the web view's
// bridge shells out to `tolvar --invoke` on a temporary data folder.
import { execFile } from "node:child_process";
import { mkdtempSync, rmSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import * as esbuild from "esbuild";
import { loadEngine } from "./load-engine.mjs";

const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
export const tolvarBinary = process.env.TOLVAR_BIN ?? join(root, "build", "tolvar");

let bundled = null;
// The TypeScript module, bundled once per test process.
export async function persistenceModule() {
  if (!bundled) {
    const out = mkdtempSync(join(tmpdir(), "tolvar-persistence-"));
    await esbuild.build({
      absWorkingDir: root,
      entryPoints: ["app/core/persistence.ts"],
      bundle: true,
      format: "esm",
      platform: "neutral",
      outfile: join(out, "persistence.mjs"),
      logLevel: "error",
    });
    bundled = await import(pathToFileURL(join(out, "persistence.mjs")).href);
  }
  return bundled;
}

let engine = null;
export async function engineCalls() {
  if (!engine) {
    const e = await loadEngine();
    engine = {
      raw: e,
      call: (op, args = {}) => e.call(op, args),
      callRaw: (op, text) => {
        const answer = JSON.parse(e.raw(op, text));
        if ("error" in answer) throw new Error(answer.error);
        return answer.ok;
      },
      takePatchText: () => e.takePatchText(),
    };
  }
  return engine;
}

// One host command through the real program, as the bridge would answer it.
export function invokeHost(dataHome, name, args = {}) {
  return new Promise((resolve, reject) => {
    execFile(
      tolvarBinary,
      ["--invoke", name, JSON.stringify(args)],
      { env: { ...process.env, XDG_DATA_HOME: dataHome, XDG_CONFIG_HOME: join(dataHome, "config") }, maxBuffer: 1 << 30 },
      (err, stdout, stderr) => {
        if (err) reject(stderr.trim() || err.message);
        else resolve(JSON.parse(stdout));
      },
    );
  });
}

export class MemoryStorage {
  constructor(items = {}) {
    this.items = new Map(Object.entries(items));
    this.failWrites = false;
  }
  getItem(k) {
    return this.items.has(k) ? this.items.get(k) : null;
  }
  setItem(k, v) {
    if (this.failWrites) throw new Error("QuotaExceededError");
    this.items.set(k, String(v));
  }
  removeItem(k) {
    this.items.delete(k);
  }
}

// A host whose commands can be made to fail one by one: `fail.add(name)`
// makes every call of that command reject, `failOnce.add(name)` the next one.
export function makeHost(dataHome, { present = true } = {}) {
  const host = {
    calls: [],
    log: [],
    writesInFlight: 0,
    mostWritesInFlight: 0,
    fail: new Set(),
    failOnce: new Set(),
    present: () => present,
    async invoke(name, args = {}) {
      host.calls.push(name);
      host.log.push({ name, args });
      if (host.fail.has(name)) throw `${name} failed on purpose`;
      if (host.failOnce.has(name)) {
        host.failOnce.delete(name);
        throw `${name} failed on purpose`;
      }
      if (name !== "db_write") return invokeHost(dataHome, name, args);
      host.writesInFlight++;
      host.mostWritesInFlight = Math.max(host.mostWritesInFlight, host.writesInFlight);
      try {
        return await invokeHost(dataHome, name, args);
      } finally {
        host.writesInFlight--;
      }
    },
  };
  return host;
}

export function tempDataHome() {
  const dir = mkdtempSync(join(tmpdir(), "tolvar-data-"));
  mkdirSync(join(dir, "config"), { recursive: true });
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// A fresh store over the session engine: the engine's store is reset first.
export async function makeStore({ host, storage = new MemoryStorage(), now = () => new Date("2026-12-20T01:02:03.004Z") } = {}) {
  const mod = await persistenceModule();
  const e = await engineCalls();
  e.call("storeReset", {});
  const toasts = [];
  const logged = [];
  const events = [];
  const removed = [];
  let counter = 0;
  const p = new mod.Persistence({
    engine: { call: e.call, callRaw: e.callRaw, takePatchText: e.takePatchText },
    host,
    storage,
    now,
    randomBytes: (n) => Array.from({ length: n }, () => (counter++ * 37) & 0xff),
    console: { warn: (...a) => logged.push(["warn", ...a]), error: (...a) => logged.push(["error", ...a]) },
    dispatch: (name) => events.push(name),
    removeCredential: async (key) => removed.push(key),
  });
  const services = { toast: (message, options) => toasts.push({ message, kind: options?.kind }) };
  return { p, services, toasts, logged, events, removed, storage, engine: e };
}
