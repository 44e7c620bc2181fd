// The desktop self-test page (tolvar --self-test): checks the command bridge
// and the content policy from inside the real window. The outcome is left in
// window.__SELFTEST__, where the host reads and prints it.

interface Result {
  name: string;
  ok: boolean;
  detail: string;
}

// The bridge the host injects (its type is the shell's, app/core/bridge.ts);
// the self-test needs both of its halves.
type Bridge = Required<NonNullable<Window["__TOLVAR__"]>>;

declare global {
  interface Window {
    __SELFTEST__?: { done: boolean; results: Result[] };
    __inlineRan?: boolean;
  }
}

const results: Result[] = [];
window.__SELFTEST__ = { done: false, results };

function record(name: string, ok: boolean, detail = "") {
  results.push({ name, ok, detail });
  const li = document.createElement("li");
  li.textContent = `${ok ? "ok" : "FAIL"} - ${name}${detail ? `: ${detail}` : ""}`;
  document.getElementById("results")?.append(li);
}

function describe(e: unknown): string {
  if (typeof e === "string") return `rejected with the text "${e}"`;
  if (e instanceof Error) return `rejected with an Error object (${e.message})`;
  return `rejected with ${JSON.stringify(e)}`;
}

async function check(name: string, body: () => Promise<string | true>) {
  try {
    const outcome = await body();
    record(name, outcome === true, outcome === true ? "" : outcome);
  } catch (e) {
    record(name, false, e instanceof Error ? `${e.name}: ${e.message}` : String(e));
  }
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

// Expects the call to reject with one string containing `expected`.
async function rejectsWith(call: () => Promise<unknown>, expected: string): Promise<string | true> {
  try {
    const value = await call();
    return `resolved with ${JSON.stringify(value)}`;
  } catch (e) {
    if (typeof e !== "string") return describe(e);
    return e.includes(expected) ? true : `rejected with "${e}"`;
  }
}

function bridge(): Bridge {
  const b = window.__TOLVAR__;
  if (!b) throw new Error("window.__TOLVAR__ is missing");
  if (typeof b.invoke !== "function" || typeof b.platform !== "function") throw new Error("invoke or platform missing");
  return b as Bridge;
}

// Violations the content policy reports, by directive.
const violations: SecurityPolicyViolationEvent[] = [];
document.addEventListener("securitypolicyviolation", (e) => violations.push(e));
async function violationOf(directive: string, ms = 2000): Promise<SecurityPolicyViolationEvent | undefined> {
  for (let waited = 0; waited < ms; waited += 50) {
    const v = violations.find((e) => e.effectiveDirective === directive || e.violatedDirective.startsWith(directive));
    if (v) return v;
    await sleep(50);
  }
  return undefined;
}

async function run() {
  await check("bridge present and frozen", async () => {
    const b = bridge();
    if (typeof b.invoke !== "function" || typeof b.platform !== "function") return "invoke or platform missing";
    try {
      (window as { __TOLVAR__?: unknown }).__TOLVAR__ = { invoke: () => Promise.resolve("forged") };
    } catch {
      // strict-mode assignment to a read-only property throws; either way it must stay.
    }
    return window.__TOLVAR__ === b ? true : "the bridge object could be replaced";
  });

  await check("bridge round trip: install_stamp", async () => {
    const stamp = await bridge().invoke("install_stamp", {});
    if (stamp === null) return "install_stamp answered null (no birth time on this file system?)";
    return typeof stamp === "string" && /^[1-9][0-9]*$/.test(stamp) ? true : `unexpected ${JSON.stringify(stamp)}`;
  });

  await check("two background calls in flight at once", async () => {
    // The store file exists after a first call, so the pair below runs two
    // commands against one database at once. Both are sent before either
    // answers; each must come back with its own answer.
    await bridge().invoke("db_is_empty", {});
    const a = bridge().invoke("db_is_empty", {});
    const b = bridge().invoke("db_stats", {});
    const [empty, stats] = await Promise.all([a, b]);
    if (typeof empty !== "boolean") return `db_is_empty answered ${JSON.stringify(empty)}`;
    if (typeof stats !== "string" || !("records" in JSON.parse(stats))) return `db_stats answered ${JSON.stringify(stats)}`;
    return true;
  });

  await check("unknown command rejected", () => rejectsWith(() => bridge().invoke("rm_rf", {}), "unknown command: rm_rf"));

  await check("missing argument rejected before the command runs", () =>
    rejectsWith(() => bridge().invoke("read_receipt", {}), "missing required key name"),
  );

  await check("wrongly typed argument rejected before the command runs", () =>
    rejectsWith(() => bridge().invoke("log_error", { entry: 42 }), "key entry must be a string"),
  );

  await check("share_file answers its one error text", () =>
    rejectsWith(() => bridge().invoke("share_file", { path: "/x", mime: "text/plain", title: "x" }),
      "sharing a file is only implemented on Android"),
  );

  await check("platform: app_version", async () => {
    const v = await bridge().platform("app_version");
    return v === "0.9.0" ? true : `answered ${JSON.stringify(v)}`;
  });

  await check("platform: open_link refuses http", () =>
    rejectsWith(() => bridge().platform("open_link", { url: "http://example.com/" }), "not a secure web page"),
  );

  await check("platform: notification permission answers", async () => {
    const p = await bridge().platform("notification_permission");
    return p === "granted" || p === "denied" ? true : `answered ${JSON.stringify(p)}`;
  });

  await check("a frame without the token is refused", async () => {
    const frame = document.createElement("iframe");
    document.body.append(frame);
    await sleep(50);
    const w = frame.contentWindow as (Window & { webkit?: { messageHandlers?: Record<string, { postMessage(m: unknown): Promise<unknown> }> } }) | null;
    const handler = w?.webkit?.messageHandlers?.tolvar;
    if (!handler) return "the frame sees no message handler, so this check proves nothing";
    if ((w as { __TOLVAR__?: unknown }).__TOLVAR__) return "the bridge script ran in a subframe";
    const answer = await handler.postMessage(JSON.stringify({ t: "0".repeat(64), k: "invoke", n: "install_stamp", a: {} }));
    const reply = JSON.parse(String(answer));
    frame.remove();
    return typeof reply.error === "string" && reply.error.includes("token") ? true : `answered ${String(answer)}`;
  });

  await check("a frame of another origin cannot reach the bridge", async () => {
    // A sandboxed frame has an origin of its own.
    const frame = document.createElement("iframe");
    frame.sandbox.add("allow-scripts");
    frame.srcdoc = "<p>another origin</p>";
    document.body.append(frame);
    await sleep(100);
    let outcome: string | true = true;
    try {
      if ((frame.contentWindow as { __TOLVAR__?: unknown } | null)?.__TOLVAR__) outcome = "the frame holds the bridge";
      else if (frame.contentDocument) outcome = "the frame is not of another origin, so this check proves nothing";
    } catch {
      // Refused across origins, as it should be.
    }
    frame.remove();
    return outcome;
  });

  // The store's byte transport on the app's own scheme.
  const storeUrl = "tolvar://app/__store/read";
  const refusedOutright = async (r: Response): Promise<string | true> => {
    const body = await r.arrayBuffer();
    return r.status === 403 && body.byteLength === 0 ? true : `answered ${r.status} with ${body.byteLength} bytes`;
  };

  await check("store transport: the read answer is db_read's, byte for byte, in pieces", async () => {
    // A setting of 9 MB, with characters of two and three bytes at the cuts
    // between pieces of whatever size: the answer comes in three pieces at least.
    const big = "\u00e9\u2019x".repeat(1500000);
    await bridge().storeWrite(new TextEncoder().encode(JSON.stringify({ settings: { selftest_big: JSON.stringify(big) } })));
    try {
      const text = await bridge().invoke("db_read");
      if (typeof text !== "string") return `db_read answered ${typeof text}`;
      const want = new TextEncoder().encode(text);
      const have = new Uint8Array(await (await bridge().storeRead()).arrayBuffer());
      if (!text.includes("selftest-ill-formed")) return "the stored record with an ill-formed text is not in the answer";
      if (want.length < 9e6) return `the answer is only ${want.length} bytes`;
      if (have.length !== want.length) return `${have.length} bytes against ${want.length}`;
      for (let i = 0; i < want.length; i++) if (have[i] !== want[i]) return `the bytes differ at ${i}`;
      return true;
    } finally {
      await bridge().storeWrite(new TextEncoder().encode(JSON.stringify({ settings_removed: ["selftest_big"] })));
    }
  });

  await check("store transport: a request without the token, or with another, gets nothing", async () => {
    const bare = await refusedOutright(await fetch(storeUrl, { cache: "no-store" }));
    if (bare !== true) return `without the token: ${bare}`;
    const guessed = await fetch(storeUrl, { cache: "no-store", headers: { "X-Tolvar-Token": "0".repeat(64) } });
    const other = await refusedOutright(guessed);
    if (other !== true) return `with another token: ${other}`;
    const post = await fetch("tolvar://app/__store/write", { method: "POST", body: "{}", cache: "no-store" });
    const write = await refusedOutright(post);
    if (write !== true) return `a write: ${write}`;
    const piece = await refusedOutright(await fetch(`${storeUrl}?piece=1`, { cache: "no-store" }));
    if (piece !== true) return `a piece of the read: ${piece}`;
    const backup = "tolvar://app/__store/backup?date=2000-01-04&piece=0";
    return refusedOutright(await fetch(backup, { method: "POST", body: "{}", cache: "no-store" }));
  });

  await check("store transport: a subframe's request gets nothing", async () => {
    const frame = document.createElement("iframe");
    document.body.append(frame);
    await sleep(50);
    const w = frame.contentWindow as (Window & { __TOLVAR__?: unknown }) | null;
    if (!w || typeof w.fetch !== "function") return "the frame has no fetch, so this check proves nothing";
    if (w.__TOLVAR__) return "the bridge script ran in a subframe";
    const outcomes = [
      await refusedOutright(await w.fetch(storeUrl, { cache: "no-store" })),
      await refusedOutright(await w.fetch(storeUrl, { cache: "no-store", headers: { "X-Tolvar-Token": "f".repeat(64) } })),
    ];
    frame.remove();
    return outcomes.find((o) => o !== true) ?? true;
  });

  await check("store transport: a write lands, a bad patch is refused with the parser's text", async () => {
    const encode = (v: unknown) => new TextEncoder().encode(JSON.stringify(v));
    const value = JSON.stringify({ at: "transport", text: "caf\u00e9 \u2019" });
    await bridge().storeWrite(encode({ settings: { selftest_transport: value } }));
    const read = JSON.parse(String(await bridge().invoke("db_read")));
    if (read.settings.selftest_transport !== value) return `read back ${JSON.stringify(read.settings.selftest_transport)}`;
    await bridge().storeWrite(encode({ settings_removed: ["selftest_transport"] }));
    const bad = await rejectsWith(() => bridge().storeWrite(encode({ upserts: [{ collection: "x", data: "{}" }] })), "id");
    if (bad !== true) return `a row without its id: ${bad}`;
    const after = JSON.parse(String(await bridge().invoke("db_read")));
    return "selftest_transport" in after.settings ? "the setting was not removed" : true;
  });

  await check("store transport: a backup is written, a bad date or no content refused", async () => {
    const path = await bridge().storeBackup(new TextEncoder().encode('{"schemaVersion":6}'), "2000-01-01");
    if (typeof path !== "string" || !path.endsWith("/backups/tolvar-backup-2000-01-01.json")) return `answered ${JSON.stringify(path)}`;
    const date = await rejectsWith(() => bridge().storeBackup(new TextEncoder().encode("{}"), "01/01/2000"), "invalid date");
    if (date !== true) return `a bad date: ${date}`;
    const blob = await rejectsWith(
      () => bridge().storeBackup(new Blob(["{}"]) as unknown as Uint8Array, "2000-01-02"),
      "bytes (a Uint8Array) only",
    );
    if (blob !== true) return `a Blob: ${blob}`;
    return rejectsWith(() => bridge().storeBackup(new Uint8Array(0), "2000-01-02"), "without content");
  });

  await check("store transport: a backup in pieces is written whole, an empty one refused", async () => {
    // Cut inside characters; desktop-smoke compares the file with the text.
    const bytes = new TextEncoder().encode('{"schemaVersion":6,"note":"caf\u00e9 \u2019 in pieces"}');
    const cuts = [0, 1, 31, 32, 34, 35, bytes.length];
    let path: unknown = null;
    for (let i = 0; i + 1 < cuts.length; i++)
      path = await bridge().storeBackupPiece(bytes.subarray(cuts[i], cuts[i + 1]), "2000-01-03", i, i + 2 === cuts.length);
    if (typeof path !== "string" || !path.endsWith("/backups/tolvar-backup-2000-01-03.json")) return `answered ${JSON.stringify(path)}`;
    return rejectsWith(() => bridge().storeBackupPiece(new Uint8Array(0), "2000-01-05", 0, true), "without content");
  });

  await check("a call nested too deeply is refused as such", () => {
    let deep: unknown = 0;
    for (let i = 0; i < 1200; i++) deep = [deep];
    return rejectsWith(() => bridge().invoke("db_write", { patch: deep }), "nested too deeply");
  });

  // desktop-smoke stores a record whose text holds an ill-formed UTF-8 byte
  // (which no page can write) before the self-test starts.
  await check("a stored text that is not well-formed UTF-8 reads as U+FFFD", async () => {
    const text = await bridge().invoke("db_read", {});
    if (typeof text !== "string") return `db_read answered ${JSON.stringify(text)}`;
    const read = JSON.parse(text) as { records: Array<{ id: string; data: string }> };
    const row = read.records.find((r) => r.id === "selftest-ill-formed");
    if (!row) return "the record with an ill-formed byte is not in the store (run through desktop-smoke)";
    return row.data === "a\uFFFDb" ? true : `read as ${JSON.stringify(row.data)}`;
  });

  await check("inline script blocked", async () => {
    const s = document.createElement("script");
    s.textContent = "window.__inlineRan = true;";
    document.body.append(s);
    const v = await violationOf("script-src");
    if (window.__inlineRan) return "the inline script ran";
    return v ? true : "no policy violation was reported";
  });

  await check("eval blocked", async () => {
    try {
      // eslint-disable-next-line no-eval
      (0, eval)("1 + 1");
      return "eval ran";
    } catch (e) {
      return e instanceof EvalError || String(e).includes("unsafe-eval") || String(e).includes("EvalError") ? true : String(e);
    }
  });

  await check("disallowed fetch blocked", async () => {
    try {
      await fetch("https://example.com/not-allowed");
      return "the fetch went through";
    } catch {
      const v = await violationOf("connect-src");
      return v ? true : "the fetch failed, but not by the content policy";
    }
  });

  await check("WebAssembly engine runs listOperations", async () => {
    const url = new URL("./engine/tolvar_engine.js", document.baseURI).href;
    const mod = (await import(/* @vite-ignore */ url)) as {
      default: (o?: object) => Promise<{ call(op: string, args: string): string }>;
    };
    const engine = await mod.default({ locateFile: (f: string) => new URL(`./engine/${f}`, document.baseURI).href });
    const answer = JSON.parse(engine.call("listOperations", "{}")) as { ok?: unknown; error?: string };
    if (answer.error !== undefined) return `the engine answered an error: ${answer.error}`;
    return Array.isArray(answer.ok) && answer.ok.includes("listOperations") ? true : `answered ${JSON.stringify(answer)}`;
  });

  await check("frame from another origin blocked", async () => {
    const frame = document.createElement("iframe");
    frame.src = "https://example.com/not-a-frame";
    document.body.append(frame);
    const v = await violationOf("frame-src");
    frame.remove();
    return v ? true : "no frame-src violation was reported";
  });

  // Last: followed links must not navigate the window; the host hands them
  // to the system (browser, mail program) and checks the window stayed.
  await check("followed links do not navigate the window", async () => {
    const follow = (href: string, target?: string) => {
      const a = document.createElement("a");
      a.href = href;
      if (target) a.target = target;
      a.textContent = href;
      document.body.append(a);
      a.click();
    };
    follow("https://example.com/selftest-link");
    follow("mailto:selftest@example.com");
    follow("http://example.com/selftest-insecure");
    window.location.assign("https://example.com/selftest-navigation");
    // The product's site may fill a frame (the sign-in captcha), never the window.
    const frame = document.createElement("iframe");
    frame.src = "https://tolvar.app/selftest-frame";
    document.body.append(frame);
    await sleep(300);
    window.location.assign("https://tolvar.app/selftest-navigation");
    await sleep(500);
    return location.href.startsWith("tolvar://app/") ? true : `now at ${location.href}`;
  });

  window.__SELFTEST__ = { done: true, results };
}

void run();

// A module of its own, so the declarations above add to the global Window.
export {};
