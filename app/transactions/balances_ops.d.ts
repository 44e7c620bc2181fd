// Balances, set-aside pots, the savings summaries, and the removal of
// accounts, stray names and connections. Amounts are dollars unless named
// cents. After applying a removal the shell clears the undo history
// (`storeClearUndo`) and purges `receiptsToPurge` through the host.

/** account id -> balance */
type AccountBalanceMap = Record<string, number>;

interface BalanceLeg {
  account: string;
  field: "tIn" | "tOut";
  cents: number;
}

interface SetAsidePotsModel {
  /** transaction id -> the legs that replace its ordinary balance effect */
  legs: Record<string, BalanceLeg[]>;
  moves: { id: string; from: string; to: string | null; parts: { source: string; amount: number }[] }[];
  /** goal id -> source account id -> amount still set aside */
  pots: Record<string, Record<string, number>>;
  byGoal: Record<string, number>;
  bySource: Record<string, number>;
  total: number;
}

interface BalancePoint {
  date: string;
  balance: number;
}

interface BalanceHistoryModel {
  dates: string[];
  accounts: { id: string; days: BalancePoint[] }[];
  /** summed over the spendable accounts only */
  totals: BalancePoint[];
}

interface AccountRemovalPlan {
  accountId: string | null;
  reference: string;
  keep: boolean;
  goal: boolean;
  delete: string[];
  kept: string[];
  detach: string[];
  unlink: string[];
  /** records that live on under their old ids */
  survivors: Record<string, unknown>[];
  holdings: string[];
  patches: Record<string, { setAside?: boolean; movedOut?: Record<string, number> }>;
  receiptsToPurge: string[];
}

interface RemovalSummaryModel {
  accounts: string[];
  transactions: number;
  holdings: number;
  receiptsToPurge: string[];
}

interface EngineOps {
  effectiveAnnualRate: { args: { rate: number; periods?: number }; result: number };
}

interface EngineQueries {
  computedBalances: { args: Record<string, never>; result: AccountBalanceMap };
  accountBalances: { args: Record<string, never>; result: AccountBalanceMap };
  earlierTransactionCount: { args: { account: Record<string, unknown>; date?: string }; result: number };
  balanceHistory: { args: { today: string; days?: number; includeNonSpendable?: boolean }; result: BalanceHistoryModel };
  spendableTotal: { args: Record<string, never>; result: number };
  availableToSpend: { args: Record<string, never>; result: number };
  setAsidePots: { args: Record<string, never>; result: SetAsidePotsModel };
  investmentTotals: { args: Record<string, never>; result: { balances: AccountBalanceMap; invested: number; total: number } };
  savingsTotals: { args: Record<string, never>; result: { byAccount: AccountBalanceMap; total: number } };
  /** null when no savings account has a rate above 0 */
  yearlyInterestEstimate: { args: Record<string, never>; result: number | null };
  planAccountRemoval: {
    args: { accountId: string; keep?: boolean } | { target: string | Record<string, unknown>; keep?: boolean };
    result: AccountRemovalPlan;
  };
  removalSummary: { args: { accounts: (string | Record<string, unknown>)[] }; result: RemovalSummaryModel };
  manualAccountsSummary: { args: Record<string, never>; result: RemovalSummaryModel };
  orphanAccountNames: { args: Record<string, never>; result: { name: string; count: number }[] };
  /** null when there is no such connection */
  connectionRemovalSummary: { args: { connectionId: string }; result: RemovalSummaryModel | null };
  keepReferencedAccounts: { args: { extraAccounts: Record<string, unknown>[] }; result: Record<string, unknown>[] };
}

interface EngineChanges {
  applyAccountRemoval: { plan: AccountRemovalPlan; accountId?: string };
  removeAccount: { id: string; keep?: boolean };
  removeAccounts: { ids: string[] };
  removeOrphanName: { name: string; keep?: boolean };
  removeConnection: { connectionId: string };
  foldSavingsGoals: Record<string, never>;
}
