// The Insights view. It holds the recurring cards for now; the rest of the
// view is built around them.
import { useEffect, useState } from "preact/hooks";
import { call, query } from "../core/engine";
import type { ViewProps } from "../core/view";
import { RecurringCards } from "../planning/RecurringCards";

export default function InsightsView(props: ViewProps) {
  const [, setVersion] = useState(0);
  useEffect(() => props.store.subscribe(() => setVersion((v) => v + 1)), [props.store]);
  const sections = call("shellSections", {});
  const title = sections.sections.find((s) => s.id === "insights")?.label;
  const today = call<string>("todayLocal", { now: Date.now() });
  const recurring = props.store.status().hydrated ? query("recurringView", { today }) : { cards: [] };
  return (
    <section class="view" aria-labelledby="view-title-insights">
      <header class="view-header">
        <h1 class="view-title" id="view-title-insights">
          {title}
        </h1>
      </header>
      <RecurringCards cards={recurring.cards} store={props.store} />
    </section>
  );
}
