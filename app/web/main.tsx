import { render } from "preact";
import { loadEngine, call } from "../core/engine";
import { hostPresent } from "../core/bridge";

const SECTIONS: Array<[string, string]> = [
  ["dashboard", "Overview"],
  ["transactions", "Transactions"],
  ["insights", "Insights"],
  ["receipts", "Receipts"],
  ["investments", "Investments"],
  ["loans", "Loans"],
  ["budgets", "Budget caps"],
  ["reports", "Tax"],
];

function Frame() {
  return (
    <div class="frame" data-host={hostPresent() ? "present" : "absent"}>
      <nav class="sidebar" aria-label="Sections">
        {SECTIONS.map(([id, label]) => (
          <button type="button" data-section={id} key={id}>
            {label}
          </button>
        ))}
      </nav>
      <main class="main" />
    </div>
  );
}

async function start() {
  await loadEngine();
  call("listOperations");
  render(<Frame />, document.getElementById("root")!);
}

void start();
