// Safe to spend and the worked explanation as the shell sees them.

interface WorkingItem {
  label: string;
  date: string | null;
  amount: string;
}

interface WorkingStep {
  n: number;
  op: "−" | "+" | "×" | "÷" | "=" | "→" | null;
  label: string;
  aside: string | null;
  value: string;
  kind: "yours" | "rule" | "result";
  emphasis: boolean;
  steps: WorkingStep[];
  items: WorkingItem[];
}

// A worked explanation of a headline figure.
interface WorkingModel {
  show: string;
  hide: string;
  key: string;
  steps: WorkingStep[];
  note: { text: string; items: WorkingItem[] } | null;
}

interface SafeSentencePart {
  text: string;
  strong?: boolean;
}

interface SafeToSpendCardModel {
  status: "ok" | "tight" | "short";
  title: string;
  note: string;
  period: "day" | "week";
  headline: { badge: { text: string; headline: boolean } | null; amount: string; word: string };
  until: string;
  bills: { lead: string; text: string; sort: string | null; after: string | null } | null;
  short: string | null;
  tight: SafeSentencePart[] | null;
  goals: string | null;
  paceUnknown: string | null;
  caption: string;
  chart: {
    width: number;
    height: number;
    zero: string;
    points: string;
    pay: { points: string; left: string; top: string } | null;
  } | null;
  start: { label: string; balance: string } | null;
  end: { date: string; balance: string; then: string | null } | null;
  spread: string | null;
  choice: { label: string; options: { id: "day" | "week"; label: string; selected: boolean }[] } | null;
  working: WorkingModel;
}

interface SafeToSpendModel {
  paceKnown: boolean;
  nextPay: { key: string; label: string; nextExpected: string; typicalAmount: number } | null;
  days: number;
  available: number;
  setAside: number;
  allocated: number;
  forGoals: number;
  goalShortfall: number;
  spendable: number;
  committedTotal: number;
  committedCount: number;
  billsConfirmed: number;
  commitments: { key: string; label: string; amount: number; date: string }[];
  pace: number;
  line: { date: string; balance: number }[];
  endBalance: number;
  safePerDay: number;
  shortfallOn: string | null;
  status: "ok" | "tight" | "short";
}

interface EngineQueries {
  safeToSpend: { args: { today: string; days?: number }; result: SafeToSpendModel };
  safeToSpendCard: {
    args: { today: string; period?: string; format?: string; scoped?: boolean };
    result: { card: SafeToSpendCardModel | null };
  };
}
