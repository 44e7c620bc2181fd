// The Insights view. It holds the safe-to-spend card and the recurring cards
// for now; the rest of the view is built around them.
import { useState } from "preact/hooks";
import { call, query } from "../core/engine";
import type { ViewProps } from "../core/view";
import { RecurringCards } from "../planning/RecurringCards";
import { SafeToSpendCard, readSafePeriod } from "../planning/SafeToSpendCard";
import { useStoreUpdates } from "../core/view_hooks";

export default function InsightsView(props: ViewProps) {
  const [period, setPeriod] = useState(readSafePeriod);
  useStoreUpdates(props.store);
  const sections = call("shellSections", {});
  const title = sections.sections.find((s) => s.id === "insights")?.label;
  const today = call<string>("todayLocal", { now: Date.now() });
  const hydrated = props.store.status().hydrated;
  const recurring = hydrated ? query("recurringView", { today }) : { cards: [] };
  const safe = hydrated ? query("safeToSpendCard", { today, period }).card : null;
  return (
    <section class="view" aria-labelledby="view-title-insights">
      <header class="view-header">
        <h1 class="view-title" id="view-title-insights">
          {title}
        </h1>
      </header>
      {safe && <SafeToSpendCard card={safe} onPeriod={setPeriod} />}
      <RecurringCards cards={recurring.cards} store={props.store} />
    </section>
  );
}
