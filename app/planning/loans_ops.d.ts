// The Loans view's engine operations and view model, as the shell sees them.

interface LoansBadge {
  text: string;
  headline: boolean;
}
interface LoansFact {
  label: string;
  value: string;
  // A key of the model's hints.
  hint?: "ear" | "apr";
}
interface LoansSentencePart {
  text: string;
  marker?: boolean;
}
type LoansScheduleRow = { n: string; payment: string; interest: string; principal: string; balance: string } | { gap: string };
interface LoansChart {
  title: string;
  description: string;
  width: number;
  height: number;
  top: string;
  start: string;
  end: string;
  lines: { id: string; label: string; points: string }[];
}
interface LoansCard {
  id: string;
  type: "loan" | "help" | "blocked";
  name: string;
  meta: string;
  balance: string;
  badge: LoansBadge | null;
  note?: string;
  indexation?: string;
  warning?: string;
  // The bar: the percent paid off, its width ("7.61%"); `paid` reads it out.
  percent?: number;
  bar?: string;
  paid?: string;
  toGo?: string;
  facts?: LoansFact[];
  saving?: LoansSentencePart[];
  scheduleOpen?: boolean;
  schedule?: { caption: string; columns: string[]; rows: LoansScheduleRow[] };
  chart?: LoansChart;
  editLabel: string;
  deleteLabel: string;
}
interface LoansFieldOption {
  value: string;
  label: string;
}
interface LoansField {
  key: string;
  label: string;
  type: "text" | "number" | "select" | "date";
  value: string;
  hint?: string;
  placeholder?: string;
  options?: LoansFieldOption[];
  min?: number;
  max?: number;
  step?: string;
}
interface LoansEditor {
  title: string;
  fields: LoansField[];
  preview: string | null;
  previewWarning: boolean;
  message: string | null;
  canSave: boolean;
  save: string;
  cancel: string;
}
interface LoansCalculator {
  title: string;
  tab: string;
  label: string;
  tabs: { id: string; label: string; selected: boolean }[];
  fields: LoansField[];
  error: string | null;
  empty: { title: string; text: string } | null;
  result: { value: string; note: string; detail: string | null } | null;
}
interface LoansViewModel {
  title: string;
  subtitle: string;
  add: string;
  labels: { owing: string; schedule: string; hideSchedule: string; edit: string; delete: string };
  hints: Record<"ear" | "apr", string>;
  figures: { fontSize: number; items: { label: string; value: string; badge: LoansBadge | null; sub: string }[] } | null;
  empty: { title: string; text: string } | null;
  loans: LoansCard[];
  editor: LoansEditor | null;
  calculator: LoansCalculator;
}

type LoansDraft = Record<string, string>;

interface EngineOps {
  todayLocal: { args: { now: number; utcOffsetMinutes?: number }; result: string };
  readDateFormat: { args: Record<string, never>; result: string };
  loanCalculator: { args: LoansDraft; result: LoansCalculator };
  loanEditor: { args: { draft: LoansDraft; isNew: boolean }; result: LoansEditor };
}

interface EngineQueries {
  loansView: {
    args: {
      today: string;
      format?: string;
      expanded?: string[];
      editor?: { draft: LoansDraft; isNew: boolean } | null;
      calculator?: LoansDraft;
    };
    result: LoansViewModel;
  };
  loanDraft: { args: { id?: string; today: string }; result: LoansDraft };
}

interface EngineChanges {
  saveLoan: { loan: LoansDraft };
}
