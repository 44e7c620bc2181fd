// The synthetic ledger for Node benchmarks and tests, written by the native
// tool build/ledger-gen (the same generator the C++ benchmarks use).
//
//   ledgerText({ transactions: 100000 })                 // db_read answer text
//   ledgerText({ transactions: 10000, format: "import" }) // rows a CSV import adds
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
export const ledgerTool = process.env.LEDGER_GEN ?? join(root, "build", "ledger-gen");

export function ledgerText({ transactions = 10000, seed, format = "db_read", account } = {}) {
  if (!existsSync(ledgerTool)) throw new Error(`${ledgerTool} is missing: run make build`);
  const args = ["--transactions", String(transactions), "--format", format];
  if (seed !== undefined) args.push("--seed", String(seed));
  if (account !== undefined) args.push("--account", account);
  return execFileSync(ledgerTool, args, { maxBuffer: 1 << 30, encoding: "utf8" });
}
