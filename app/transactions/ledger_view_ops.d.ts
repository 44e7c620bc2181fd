// The ledger's and the editor's engine operations and view models, as the shell sees them.

interface LedgerOption {
  value: string;
  label: string;
}
interface LedgerSelect {
  key: "fy" | "month" | "account" | "category" | "profile" | "type";
  label: string;
  value: string;
  options: LedgerOption[];
}
interface LedgerTag {
  text: string;
  kind: string;
  title?: string;
}
interface LedgerRow {
  kind: "row";
  item: number;
  id: string;
  date: string;
  dateShort: string;
  name: string;
  tags: LedgerTag[];
  account: { code: string; color: string; title: string } | null;
  category: { name: string; emoji: string; color: string } | null;
  profile: { name: string; unassigned: boolean };
  amount: { text: string; kind: string };
  receipt: boolean;
  canDelete: boolean;
  paired: boolean;
  editLabel: string;
  open: boolean;
  // The open row's own day and time, for the page to find its zone offset.
  when?: { date: string; time: string };
  detail?: { lines: { label: string; value: string; title?: string }[]; lockNote?: string };
}
interface LedgerMonth {
  kind: "month";
  item: number;
  label: string;
}
type LedgerItem = LedgerRow | LedgerMonth;
interface LedgerViewModel {
  title: string;
  subtitle: string;
  undo: string;
  redo: string;
  add: string;
  findTransfers: string;
  importStatement: string | null;
  addHint: string;
  searchPlaceholder: string;
  searchLabel: string;
  filters: string;
  filterCount: number;
  filterCountLabel: string;
  state: { fy: string; month: string; account: string; category: string; profile: string; type: string; currentFy: string };
  selects: LedgerSelect[];
  banners: { kind: string; text: string; action: string }[];
  totals: { label: string; inLabel: string; outLabel: string; netLabel: string; in: string; out: string; net: string };
  outside: { text: string; action: string } | null;
  empty: { text: string; actions: { id: "import" | "add" | "clear"; label: string }[] } | null;
  dateButton: { label: string; title: string; next: string };
  columns: string[];
  labels: {
    edit: string;
    noReceipt: string;
    receipt: string;
    deleteTitle: string;
    deleteQuestion: string;
    lockTitle: string;
    assignProfile: string;
    profiles: string[];
    deletedPaired: string;
    deleted: string;
    undoAction: string;
  };
  count: number;
  itemCount: number;
  from: number;
  items: LedgerItem[];
  pinned: LedgerItem[];
}
interface TransactionDraft {
  id: string;
  type: string;
  amount: string;
  date: string;
  description: string;
  notes: string;
  account: string;
  fromAccount: string;
  toAccount: string;
  category: string;
  profile: string;
  deductible: boolean;
  gstFree: boolean;
}
interface EditorAccountButton {
  id: string;
  label: string;
  code: string;
  color: string;
  selected: boolean;
}
interface TransactionEditorModel {
  title: string;
  stale: boolean;
  bankNote?: string;
  locked: boolean;
  amount: { label: string; placeholder: string; message: string | null };
  review?: string;
  typeLabel: string;
  types: { code: string; label: string; color: string; selected: boolean }[];
  typeHelp: string | null;
  accountLabel: string | null;
  accounts?: EditorAccountButton[];
  destinations?: EditorAccountButton[];
  transfer?: { fromLabel: string; toLabel: string; from: LedgerOption[]; to: LedgerOption[] };
  hint: string | null;
  profile: { label: string; options: LedgerOption[] };
  deductible: { label: string; enabled: boolean };
  gst: string | null;
  category: { label: string; options: LedgerOption[] } | null;
  categoryNote: string | null;
  dateLabel: string;
  description: { label: string; placeholder: string; hint: string | null };
  notes: { label: string; placeholder: string };
  link:
    | { paired: true; pairId: string; text: string; action: string; done: string }
    | { paired: false; action: string; text: string; placeholder: string; choices: LedgerOption[]; cancel: string; done: string }
    | null;
  delete: { label: string; question: string } | null;
  save: string;
  saveHint: string;
  saveAnother: string | null;
  saveAnotherHint: string;
  cancel: string;
  close: string;
}
interface TransactionSavePlan {
  error?: { field: string; message: string; missing: boolean };
  stale?: string;
  toast?: string;
  action?: string;
  siblings?: string[];
  marked?: string;
}

interface EngineOps {
  sortForLedger: { args: { transactions: unknown[] }; result: unknown[] };
  searchMatches: { args: { query: string; aliases?: object; tx: object }; result: boolean };
  merchantKeyOf: { args: { description: string }; result: string };
  saveDateFormat: { args: { id: string }; result: string };
  newRecordId: { args: { now: number; random: number }; result: string };
}

interface EngineQueries {
  transactionsView: {
    args: {
      today: string;
      search?: string;
      fy?: string | null;
      month?: string;
      account?: string;
      category?: string;
      profile?: string;
      type?: string;
      merchantKey?: string;
      ids?: string[] | null;
      from?: number;
      to?: number;
      open?: string;
      openOffset?: number | null;
      format?: string;
      apple?: boolean;
      canImport?: boolean;
    };
    result: LedgerViewModel;
  };
  transactionDraft: { args: { id?: string; today: string }; result: TransactionDraft };
  transactionDraftWith: {
    args: { draft: TransactionDraft; type?: string; category?: string; account?: string };
    result: TransactionDraft;
  };
  transactionEditor: { args: { draft: TransactionDraft; apple?: boolean }; result: TransactionEditorModel };
  transactionSavePlan: {
    args: { draft: TransactionDraft; another?: boolean; receiptBusy?: boolean };
    result: TransactionSavePlan;
  };
  deductibleSiblings: { args: { tx: object }; result: unknown[] };
}

interface EngineChanges {
  saveTransaction: { draft: TransactionDraft; newId?: string };
  markDeductible: { ids: string[] };
  unmarkDeductible: { ids: string[] };
}
