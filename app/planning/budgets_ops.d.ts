// The budget caps' engine operations as the shell calls them.

interface BudgetOption {
  value: string;
  label: string;
}

interface BudgetCapCard {
  category: string;
  emoji: string;
  over: boolean;
  spent: string;
  ofLimit: string;
  // The share of the limit used, 0 to 100: the bar's width.
  used: number;
  tone: "ok" | "warn" | "over";
  window: string;
  usage: string;
}

interface BudgetsViewModel {
  title: string;
  form: {
    heading: string;
    categoryLabel: string;
    categories: BudgetOption[];
    periodLabel: string;
    periods: BudgetOption[];
    limitLabel: string;
    limitPlaceholder: string;
    setLabel: string;
  };
  over: { title: string; lines: { category: string; text: string; excess: string }[] } | null;
  empty: string | null;
  overBadge: string;
  removeLabel: string;
  caps: BudgetCapCard[];
}

interface EngineOps {
  todayLocal: { args: { now: number; utcOffsetMinutes?: number }; result: string };
  readCapLimit: { args: { text: string }; result: { amount: number | null; message: string | null } };
  normaliseCap: { args: { cap: unknown }; result: { amount: number; period: string; anchor: string | null } };
  makeCap: { args: { amount: number; period: string; today: string }; result: Record<string, unknown> };
}

interface EngineQueries {
  budgetsView: { args: { today: string }; result: BudgetsViewModel };
}

interface EngineChanges {
  setCap: { category: string; amount: number; period: string };
  removeCap: { category: string };
}
