// The state store over the host's byte transport: the load reads the read
// answer from a response body, writes and the daily backup go out as bytes,
// and a read that breaks off part-way fails the load and writes nothing.
// The transport here carries the bytes to the real program's commands.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { invokeHost, makeHost, makeStore, tempDataHome, tolvarBinary } from "./persistence-harness.mjs";

const haveHost = existsSync(tolvarBinary);
const encoder = new TextEncoder();
const decoder = new TextDecoder();

function harness(t) {
  const data = tempDataHome();
  t.after(data.remove);
  return data.dir;
}

// A response whose body is `text` in pieces, failing after `failAfter` pieces.
function responseOf(text, { pieces = 4, failAfter = Infinity } = {}) {
  const bytes = encoder.encode(text);
  const size = Math.ceil(bytes.length / pieces);
  let sent = 0;
  const body = new ReadableStream({
    pull(c) {
      if (sent >= failAfter) return c.error(new Error("the connection broke off"));
      if (sent * size >= bytes.length) return c.close();
      c.enqueue(bytes.subarray(sent * size, (sent + 1) * size));
      sent++;
    },
  });
  return new Response(body, { headers: { "Content-Length": String(bytes.length) } });
}

async function transportStore(dir, transportOptions = {}) {
  const host = makeHost(dir);
  const sent = [];
  host.store = () => ({
    read: async () => {
      sent.push("read");
      return responseOf(await invokeHost(dir, "db_read"), transportOptions);
    },
    write: async (bytes) => {
      sent.push("write");
      return invokeHost(dir, "db_write", { patch: decoder.decode(bytes) });
    },
    backup: async (body, date) => {
      sent.push("backup");
      return invokeHost(dir, "save_backup", { content: decoder.decode(body), date });
    },
  });
  const s = await makeStore({ host });
  // The engine's side of the transport, over the same engine: the body fed
  // to the load in the pieces it arrives in, the kept patch and the document
  // as bytes.
  const base = s.p.deps.engine;
  Object.assign(base, {
    loadReadBody: async (response, today) => {
      base.call("storeLoadReadBegin", { today });
      const text = new TextDecoder();
      for await (const piece of response.body) base.callRaw("storeLoadReadPart", text.decode(piece, { stream: true }));
      return base.call("storeLoadReadEnd", {});
    },
    withPatchBytes: (use) => use(encoder.encode(base.takePatchText())),
    documentBytes: () => encoder.encode(base.call("storeDocumentText", {})),
  });
  return { s, host, sent };
}

const seed = (dir) =>
  invokeHost(dir, "db_write", {
    patch: JSON.stringify({
      upserts: [{ collection: "transactions", id: "t1", data: JSON.stringify({ id: "t1", amount: 5, description: "caf\u00e9" }), updated_at: "2026-01-01T00:00:00.000Z" }],
      settings: { schemaVersion: "6" },
    }),
  });

test("over the transport the load, the writes and the daily backup go as bytes", { skip: !haveHost }, async (t) => {
  const dir = harness(t);
  await seed(dir);
  const { s, host, sent } = await transportStore(dir);
  assert.deepEqual(await s.p.load(s.services), { hydrated: true, loadError: null });
  await s.p.idle();
  assert.equal(s.engine.call("storeState", {}).transactions[0].description, "caf\u00e9");
  s.p.change("updateRecord", { collection: "transactions", id: "t1", fields: { amount: 7 } });
  await s.p.idle();
  assert.deepEqual(host.calls, ["db_is_empty"]);
  assert.equal(sent[0], "read");
  assert.ok(sent.includes("backup") && sent.includes("write"), sent.join(" "));
  const stored = JSON.parse(JSON.parse(await invokeHost(dir, "db_read")).records[0].data);
  assert.equal(stored.amount, 7);
});

test("over the transport a read that breaks off part-way fails the load and writes nothing", { skip: !haveHost }, async (t) => {
  const dir = harness(t);
  await seed(dir);
  const before = await invokeHost(dir, "db_read");
  const { s, host, sent } = await transportStore(dir, { pieces: 4, failAfter: 2 });
  const r = await s.p.load(s.services);
  assert.equal(r.hydrated, false);
  assert.match(r.loadError, /broke off/);
  assert.equal(await s.p.queueWrite(), false);
  assert.deepEqual(sent, ["read"]);
  assert.deepEqual(host.calls, ["db_is_empty"]);
  assert.equal(await invokeHost(dir, "db_read"), before);
});
