// The statement's file work, run by the worker (csv_worker.ts) when one can be
// started, else by the page's own engine with the same operations. Slices of
// the statement's transactions are handed over as the engine's answer texts,
// so the page stages them without parsing them itself.
import { call, callBytes, callRaw } from "../core/engine";

export type WorkerAsk =
  | { kind: "read"; bytes: ArrayBuffer; today: string }
  | { kind: "rows"; args: RowArgs; slice: number };
export type WorkerRequest = WorkerAsk & { id: number };

export type WorkerReply =
  | { id: number; kind: "answer"; text: string }
  | { id: number; kind: "slice"; bytes: Uint8Array; done: number; total: number; last: boolean }
  | { id: number; kind: "failed"; message: string; noEngine?: boolean };

export interface RowArgs {
  hasHeader: boolean;
  columnMap: Record<string, number>;
  account: string;
  accounts: unknown[];
  profile: string;
  merchantCategories: unknown;
  today: string;
}

export interface ColumnOption {
  value: number;
  label: string;
}

export interface ReadResult {
  notice?: string | null;
  columnMap?: Record<string, number>;
  hasHeader?: boolean;
  missing?: string[];
  linesAbove?: number;
  rowCount?: number;
  columnsWithHeader?: ColumnOption[];
  columnsWithoutHeader?: ColumnOption[];
}

const SLICE = 1000;

function unwrap<T>(text: string): T {
  const r = JSON.parse(text) as { ok?: T; error?: string };
  if (r.error !== undefined) throw new Error(r.error);
  return r.ok as T;
}

let worker: Worker | null = null;
let workerBroken = false;
let nextId = 1;
const pending = new Map<number, (m: WorkerReply) => void>();

function startWorker(): Worker | null {
  if (worker || workerBroken) return worker;
  try {
    worker = new Worker(new URL("csv_worker.js", document.baseURI), { type: "module" });
    worker.onmessage = (e: MessageEvent<WorkerReply>) => pending.get(e.data.id)?.(e.data);
    worker.onerror = () => {
      workerBroken = true;
      worker = null;
      for (const [id, fn] of pending) fn({ id, kind: "failed", message: "worker stopped" });
    };
  } catch {
    workerBroken = true;
    worker = null;
  }
  return worker;
}

// Whether the file work runs in a worker (false once one could not be started).
export function usingWorker(): boolean {
  return startWorker() !== null;
}

function ask(req: WorkerAsk, onReply: (m: WorkerReply) => boolean, transfer: Transferable[] = []): Promise<void> {
  const w = startWorker();
  if (!w) return Promise.reject(new Error("no worker"));
  const id = nextId++;
  return new Promise((resolve, reject) => {
    pending.set(id, (m) => {
      if (m.kind === "failed") {
        pending.delete(id);
        if (m.noEngine) {
          workerBroken = true;
          worker?.terminate();
          worker = null;
        }
        reject(new Error(m.message));
        return;
      }
      try {
        if (onReply(m)) {
          pending.delete(id);
          resolve();
        }
      } catch (err) {
        pending.delete(id);
        reject(err);
      }
    });
    w.postMessage({ ...req, id }, transfer);
  });
}


const pause = () => new Promise((r) => setTimeout(r, 0));

// The comparison with the held rows runs in a task of its own, after the last
// slice's and before the preview's (which the caller's render computes), so no
// one of them holds the page for their sum.
async function compareInItsOwnTask(): Promise<void> {
  await pause();
  call("importCompare", {});
  await pause();
}

// Reads a CSV file: its columns found and its rows kept where the file work runs.
export async function readCsvFile(bytes: ArrayBuffer, today: string): Promise<ReadResult> {
  if (usingWorker()) {
    try {
      let text = "";
      await ask({ kind: "read", bytes, today }, (m) => ((text = m.kind === "answer" ? m.text : text), true), [bytes]);
      return unwrap<ReadResult>(text);
    } catch (e) {
      if (!workerBroken) throw e;
    }
  }
  return callBytes<ReadResult>("csvReadFile", `${JSON.stringify({ today })}\n`, new Uint8Array(bytes), "");
}

// The file's transactions staged in the page's engine, slice by slice, with
// progress after each; answers the staging's number for its preview.
export async function stageRows(args: RowArgs, progress: (done: number, total: number) => void): Promise<number> {
  let first = true;
  let stageNo = 0;
  const prefix = () => `{"append":${first ? "false" : "true"},"slice":`;
  const stage = (text: string) => {
    stageNo = callRaw<{ stage: number }>("importStage", [prefix(), text, "}"]).stage;
    first = false;
  };
  if (usingWorker()) {
    try {
      await ask({ kind: "rows", args, slice: SLICE }, (m) => {
        if (m.kind !== "slice") return false;
        stageNo = callBytes<{ stage: number }>("importStage", prefix(), m.bytes, "}").stage;
        first = false;
        progress(m.done, m.total);
        return m.last;
      });
      await compareInItsOwnTask();
      return stageNo;
    } catch (e) {
      if (!workerBroken) throw e;
      first = true;
    }
  }
  for (let from = 0; ; from += SLICE) {
    const slice = call<{ total: number }>("csvFileRows", { ...args, from, count: SLICE });
    stage(JSON.stringify(slice));
    const done = Math.min(slice.total, from + SLICE);
    progress(done, slice.total);
    if (done >= slice.total) break;
    await pause();
  }
  await compareInItsOwnTask();
  return stageNo;
}
