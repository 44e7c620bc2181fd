// The browser mode's server (tools/serve.mjs): whatever a request holds, the
// server answers it and keeps serving; it answers only to its own loopback
// name, and every page carries the headers that keep it from being framed or
// sniffed.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { request } from "node:http";
import { startServer } from "../../tools/serve.mjs";

const server = await startServer(0);
const port = server.address().port;
after(() => server.close());

// A raw request, so that the path and the Host header go out exactly as given.
function get(path, host = `127.0.0.1:${port}`) {
  return new Promise((resolve, reject) => {
    const req = request({ host: "127.0.0.1", port, path, method: "GET", headers: { Host: host } }, (res) => {
      res.resume();
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers }));
    });
    // A server that died or hangs on the request fails the test, not the run.
    req.setTimeout(3000, () => req.destroy(new Error(`no answer to ${path}`)));
    req.on("error", reject);
    req.end();
  });
}

test("a malformed escape in the path is a bad request, and the server keeps serving", async () => {
  for (const path of ["/%", "/%C0%AE", "/%E0%A4%A", "/a%zz/b", "/%ff"]) {
    assert.equal((await get(path)).status, 400, path);
  }
  assert.equal((await get("/index.html")).status, 200);
});

test("a request for another host name is refused", async () => {
  for (const host of ["evil.example", `evil.example:${port}`, "127.0.0.1", `127.0.0.1:${port + 1}`]) {
    assert.equal((await get("/index.html", host)).status, 421, host);
  }
  assert.equal((await get("/index.html", `localhost:${port}`)).status, 200);
});

test("pages cannot be framed or sniffed", async () => {
  const { status, headers } = await get("/index.html");
  assert.equal(status, 200);
  assert.equal(headers["x-content-type-options"], "nosniff");
  assert.equal(headers["x-frame-options"], "DENY");
  assert.match(headers["content-security-policy"], /(^|; )frame-ancestors 'none'(;|$)/);
});

test("paths outside the bundle are still refused", async () => {
  assert.equal((await get("/..%2fpackage.json")).status, 403);
  assert.equal((await get("/missing.js")).status, 404);
});
