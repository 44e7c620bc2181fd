// Serves the shell from dist/ on the loopback interface: the application in a
// plain browser, without the host, under the same content policy.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize, sep, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { contentPolicy } from "./content-policy.mjs";

const root = join(dirname(fileURLToPath(import.meta.url)), "..", "dist");
const args = process.argv.slice(2);
const portArg = args.indexOf("--port");
const port = Number(portArg >= 0 ? args[portArg + 1] : process.env.PORT ?? 5173);

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".wasm": "application/wasm",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
};

// The only names the server answers to: a page elsewhere can send requests
// here, and a name of its own pointed at the loopback address (DNS
// rebinding) would make its origin this one's.
function hostAllowed(host, listenPort) {
  return host === `127.0.0.1:${listenPort}` || host === `localhost:${listenPort}`;
}

export function startServer(listenPort = port) {
  const server = createServer(async (req, res) => {
    if (!hostAllowed(req.headers.host, server.address().port)) {
      res.writeHead(421, { "Content-Type": "text/plain; charset=utf-8" }).end("misdirected request");
      return;
    }
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    let path;
    try {
      path = decodeURIComponent(url.pathname);
    } catch {
      // A malformed escape ("/%", "/%C0%AE") names no file.
      res.writeHead(400, { "Content-Type": "text/plain; charset=utf-8" }).end("bad request");
      return;
    }
    if (path.endsWith("/")) path += "index.html";
    const file = normalize(join(root, path));
    if (!file.startsWith(root + sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      res.writeHead(200, {
        "Content-Type": TYPES[extname(file)] ?? "application/octet-stream",
        "Content-Security-Policy": contentPolicy(`http://127.0.0.1:${server.address().port}`),
        "X-Content-Type-Options": "nosniff",
        "X-Frame-Options": "DENY",
        "Cache-Control": "no-store",
      });
      res.end(body);
    } catch {
      res.writeHead(404).end("not found");
    }
  });
  return new Promise((resolve) => server.listen(listenPort, "127.0.0.1", () => resolve(server)));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const server = await startServer();
  console.log(`Tolvar is served at http://127.0.0.1:${server.address().port}/`);
}
