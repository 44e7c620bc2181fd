// Opening the real program on a large ledger against opening it on an empty
// store, in the real window on a headless display, each start in throw-away
// data folders:
//   app-open-100k        time from process start to the application frame
//                        drawn with the document loaded, at 100,000
//                        transactions over the same time with an empty store
//   app-memory-web-100k  growth of the web process's peak resident memory
//                        (100,000 over empty) over its budget of 400 MB
//   app-memory-ui-100k   the same for the program's own process, over 100 MB
// Each figure is the median of 3 starts. A start counts until the first write
// after the load and the daily backup it takes are done, so the peaks hold
// what a whole start costs. The store is written from bench/ledger_gen.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, existsSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { ledgerText } from "./ledger_gen.mjs";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const program = process.env.TOLVAR_PROGRAM ?? join(root, "build", "tolvar");
const APP_ID = "au.tolvar.desktop";
const ROUNDS = Number(process.env.APP_OPEN_ROUNDS ?? 3);
const SIZE = Number(process.env.APP_OPEN_TRANSACTIONS ?? 100000);


function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

// A store holding every row and setting of a db_read answer, written with
// SQLite's own shell into the schema the program makes.
function writeStore(home, readText) {
  execFileSync(program, ["--invoke", "db_is_empty", "{}"], { env: { ...process.env, XDG_DATA_HOME: home } });
  if (readText === null) return;
  const read = JSON.parse(readText);
  const q = (v) => (v === null || v === undefined ? "NULL" : `'${String(v).replaceAll("'", "''")}'`);
  const lines = ["BEGIN;"];
  for (const r of read.records)
    lines.push(
      `INSERT INTO records (collection, id, data, updated_at, deleted_at) VALUES (${q(r.collection)}, ${q(r.id)}, ${q(r.data)}, ${q(r.updated_at)}, ${q(r.deleted_at)});`,
    );
  for (const [k, v] of Object.entries(read.settings)) lines.push(`INSERT INTO settings (key, value) VALUES (${q(k)}, ${q(v)});`);
  lines.push("COMMIT;");
  execFileSync("sqlite3", [join(home, APP_ID, "tolvar.db")], { input: lines.join("\n"), maxBuffer: 1 << 30 });
}

function peakKb(pid) {
  try {
    const m = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
    return m ? Number(m[1]) : null;
  } catch {
    return null;
  }
}

// The web process runs inside the web view's sandbox, a grandchild or
// further down: every descendant of the program is looked at.
function webProcessOf(pid) {
  const procs = [];
  for (const d of readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, "utf8");
      const comm = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      procs.push({ pid: Number(d), ppid, comm });
    } catch {
      // gone meanwhile
    }
  }
  const mine = new Set([pid]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const p of procs)
      if (mine.has(p.ppid) && !mine.has(p.pid)) {
        mine.add(p.pid);
        grew = true;
      }
  }
  const web = procs.find((p) => mine.has(p.pid) && p.comm.startsWith("WebKitWebProces"));
  return web ? web.pid : null;
}

// The accessibility bus a window starts leaves the window's process group
// and outlives it; it is known by the window's own folders in its
// environment, and ended with the window.
function endLeftovers(dir) {
  const mark = `XDG_CACHE_HOME=${join(dir, "cache")}`;
  for (const d of readdirSync("/proc")) {
    if (!/^\d+$/.test(d) || Number(d) === process.pid) continue;
    try {
      if (readFileSync(`/proc/${d}/environ`, "latin1").split("\0").includes(mark)) process.kill(Number(d), "SIGKILL");
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
}

// The page notes when the frame is drawn, waits for the store's first write
// and backup, and says so in the error log; then it waits to be ended.
const script = `const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
while (!document.querySelector("#root .frame")) await sleep(2);
const drawn = Date.now();
await window.__tolvarShell.store.idle();
await window.__TOLVAR__.invoke("log_error", { entry: "bench-open " + drawn });
await new Promise(() => {});`;

async function startOnce(readText) {
  const dir = mkdtempSync(join(tmpdir(), "tolvar-open-bench-"));
  try {
    const env = {
      ...process.env,
      XDG_DATA_HOME: join(dir, "data"),
      XDG_CONFIG_HOME: join(dir, "config"),
      XDG_CACHE_HOME: join(dir, "cache"),
    };
    for (const k of ["XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"]) mkdirSync(env[k], { recursive: true });
    writeStore(env.XDG_DATA_HOME, readText);
    const log = join(env.XDG_DATA_HOME, APP_ID, "logs", "errors.log");
    const started = Date.now();
    const child = spawn(program, ["--screenshot", join(dir, "shot.png"), "--eval", script], {
      env,
      stdio: ["ignore", "ignore", "pipe"],
      detached: true, // its own process group, ended with the web and network processes
    });
    let err = "";
    child.stderr.on("data", (d) => (err += d));
    let exited = false;
    child.on("exit", () => (exited = true));
    let drawn = null;
    for (let i = 0; i < 12000 && drawn === null; i++) {
      if (exited) throw new Error(`the program ended before the frame was drawn: ${err}`);
      await new Promise((r) => setTimeout(r, 10));
      if (!existsSync(log)) continue;
      const m = /bench-open (\d+)/.exec(readFileSync(log, "utf8"));
      if (m) drawn = Number(m[1]);
    }
    if (drawn === null) throw new Error("the frame was never drawn");
    const web = webProcessOf(child.pid);
    const out = { ms: drawn - started, uiMb: peakKb(child.pid) / 1024, webMb: web ? peakKb(web) / 1024 : NaN };
    process.kill(-child.pid, "SIGKILL");
    await new Promise((r) => (exited ? r() : child.on("exit", r)));
    // The web view's helpers leave with the program; wait until they have.
    for (let i = 0; i < 200 && web && existsSync(`/proc/${web}`); i++) await new Promise((r) => setTimeout(r, 10));
    endLeftovers(dir);
    return out;
  } finally {
    rmSync(dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 50 });
  }
}

async function main() {
  const ledger = ledgerText({ transactions: SIZE });
  const runs = { empty: [], full: [] };
  // Interleaved, so a slow stretch of the machine falls on both.
  for (let i = 0; i < ROUNDS; i++) {
    runs.empty.push(await startOnce(null));
    runs.full.push(await startOnce(ledger));
  }
  const m = (set, k) => median(runs[set].map((r) => r[k]));
  const e = { ms: m("empty", "ms"), ui: m("empty", "uiMb"), web: m("empty", "webMb") };
  const f = { ms: m("full", "ms"), ui: m("full", "uiMb"), web: m("full", "webMb") };
  let status = 0;
  const report = (name, ratio, limit, note) => {
    console.log(`bench: ${name} ratio=${ratio.toFixed(4)} limit=${limit}  (${note})`);
    if (!(ratio <= limit)) status = 1;
  };
  const k = `${Math.round(SIZE / 1000)}k`;
  report(`app-open-${k}`, f.ms / e.ms, 1.5, `${f.ms} ms against ${e.ms} ms empty`);
  report(`app-memory-web-${k}`, (f.web - e.web) / 400, 1,
    `peak ${f.web.toFixed(0)} MB against ${e.web.toFixed(0)} MB empty, +${(f.web - e.web).toFixed(0)} MB`);
  report(`app-memory-ui-${k}`, (f.ui - e.ui) / 100, 1,
    `peak ${f.ui.toFixed(0)} MB against ${e.ui.toFixed(0)} MB empty, +${(f.ui - e.ui).toFixed(0)} MB`);
  process.exit(status);
}

// One headless display for every start, so its own start-up is not timed.
if (!process.env.TOLVAR_BENCH_DISPLAY) {
  const r = spawn("xvfb-run", ["-a", process.execPath, fileURLToPath(import.meta.url)], {
    stdio: "inherit",
    env: { ...process.env, TOLVAR_BENCH_DISPLAY: "1" },
  });
  r.on("exit", (code) => process.exit(code ?? 1));
} else {
  await main();
}
