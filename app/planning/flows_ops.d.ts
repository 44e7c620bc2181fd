// The flows and breakdowns as the shell reads them. Every query takes
// `period` with `today` to narrow the document's transactions first.

interface FlowSummaryModel {
  moneyIn: number;
  moneyOut: number;
  earnedIncome: number;
  received: number;
  refunded: number;
  sent: number;
  spent: number;
  invested: number;
  saved: number;
  netCashFlow: number;
  leftAfterAllocations: number;
}

interface CategoryTotalModel {
  category: string;
  spent: number;
}

interface MonthFlowModel {
  ym: string;
  earned: number;
  spent: number;
  saved: number;
  invested: number;
  left: number;
  future?: boolean;
}

interface TopMerchantModel {
  key: string;
  label: string;
  total: number;
  count: number;
  lastSeen: string;
  avg: number;
  share: number;
  account: string;
  profile: string;
  accountMixed: boolean;
  profileMixed: boolean;
}

interface PeriodArgs {
  period?: string;
  today?: string;
}

interface ReportFilterArgs {
  from?: string;
  to?: string;
  profile?: string;
  account?: string;
  categories?: string[];
}

interface EngineQueries {
  flowSummary: { args: PeriodArgs & { within?: string[] }; result: FlowSummaryModel };
  categorySpend: { args: PeriodArgs; result: CategoryTotalModel[] };
  monthSeries: { args: PeriodArgs & { months: string[]; lastDate?: string }; result: MonthFlowModel[] };
  financialYearMonths: { args: { fy: number; today: string; lastDate?: string }; result: MonthFlowModel[] };
  profileStats: {
    args: { period: string; today: string; profiles?: { name: string; color?: string }[] };
    result: { name: string; color: string; monthNet: number; sinceStart: number; monthCount: number }[];
  };
  topMerchants: { args: { period: string; today: string; limit?: number }; result: TopMerchantModel[] };
  receiptsMissing: { args: { period: string; today: string }; result: { count: number; total: number; rows: unknown[] } };
  categoryReport: {
    args: ReportFilterArgs & { categoryOrder?: string[]; accountOrder?: string[] };
    result: Record<string, unknown>;
  };
  filterForReport: { args: ReportFilterArgs; result: unknown[] };
}

interface EngineOps {
  topCategories: { args: { totals: CategoryTotalModel[]; n?: number }; result: CategoryTotalModel[] };
  perHundred: { args: { amount: number; base: number }; result: number | null };
  categoryMatrix: { args: { report: Record<string, unknown> }; result: Record<string, unknown> };
  reportFileName: { args: ReportFilterArgs & { kind?: string; extension: string }; result: string };
  localeCompare: { args: { a: string; b: string }; result: number };
  localeSort: { args: { names: string[] }; result: string[] };
}
