// Bundles the shell into dist/: one entry, one chunk per section view, the
// engine's WebAssembly beside it, the page, styles and fonts.
import * as esbuild from "esbuild";
import { cpSync, existsSync, mkdirSync, rmSync, writeFileSync, readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const dist = join(root, "dist");
const wasmDir = process.env.WASM_DIR ?? join(root, "build-wasm");

rmSync(dist, { recursive: true, force: true });
mkdirSync(join(dist, "engine"), { recursive: true });

await esbuild.build({
  absWorkingDir: root,
  // The desktop self-test page (host/selftest) is bundled beside the shell.
  entryPoints: {
    main: "app/web/main.tsx",
    // The statement import's file work runs in a worker of its own.
    csv_worker: "app/import/csv_worker.ts",
    ...(existsSync(join(root, "app/web/selftest.ts")) ? { selftest: "app/web/selftest.ts" } : {}),
  },
  outdir: dist,
  bundle: true,
  splitting: true,
  format: "esm",
  target: "es2022",
  minify: process.env.NODE_ENV !== "development",
  sourcemap: false,
  jsx: "automatic",
  jsxImportSource: "preact",
  chunkNames: "chunks/[name]-[hash]",
  loader: { ".woff2": "file", ".woff": "file" },
  assetNames: "fonts/[name]-[hash]",
  external: ["./engine/*"],
  logLevel: "warning",
});

for (const f of readdirSync(join(root, "app/web"))) {
  if (/\.(html|css|svg|png|ico)$/.test(f)) cpSync(join(root, "app/web", f), join(dist, f));
}
for (const f of ["tolvar_engine.js", "tolvar_engine.wasm"]) {
  const src = join(wasmDir, f);
  if (!existsSync(src)) throw new Error(`missing ${src}: build the engine first (make wasm)`);
  cpSync(src, join(dist, "engine", f));
}
writeFileSync(join(dist, ".stamp"), "");
