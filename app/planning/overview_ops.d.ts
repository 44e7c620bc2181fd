// The Overview's engine operations as the shell calls them.

interface OverviewFigure {
  key: string;
  label: string;
  value: string;
  sub: string;
  tone: "plain" | "good" | "bad";
}

interface OverviewFlowBar {
  empty: boolean;
  over: { title: string; legend: string } | null;
  segments: { key: string; width: number }[];
  legend: { key: string; label: string; text: string; bad: boolean }[];
}

interface OverviewCardStyle {
  fill: string;
  ink: string;
  gradient: string[];
  stampInk: string;
  short: string;
  bank: string;
  bankText: { light: string; dark: string };
  wash: { light: string; dark: string };
  kindLabel: string;
  credit: boolean;
}

interface OverviewHeroChart {
  width: number;
  height: number;
  flat: boolean;
  path: string;
  points: { x: number; y: number; date: string; value: number }[];
  ticks: { day: number; x: number; label: string }[];
}

interface OverviewOweTile {
  id: string;
  mode: "loan" | "stuck" | "help" | "card";
  target: "account" | "loans";
  name: string;
  sub: string | null;
  owing: string;
  owingLine: string;
  progress: number | null;
  clearLine: string;
  interest: string | null;
  property: string | null;
}

interface OverviewViewModel {
  layout: "tolvar" | "modern" | "ledger";
  title: string;
  monthTitle: string;
  addLabel: string;
  month: {
    total: OverviewFigure;
    figures: OverviewFigure[];
    leftLegend: string;
    flowBar: OverviewFlowBar;
    sentence: string;
    line: string;
  };
  hero: {
    across: string;
    whole: string;
    cents: string;
    available: string | null;
    sentence: { text: string; mark: boolean }[];
    chart: OverviewHeroChart;
    chartLabel: string;
  };
  today: { title: string; items: unknown[] };
  accounts: {
    title: string;
    note: string | null;
    empty: string | null;
    addLabel: string;
    cards: { id: string; name: string; tag: string; kind: string; balance: string; line: string; tone: string; style: OverviewCardStyle }[];
    rows: { id: string; name: string; bank: string | null; bankText: { light: string; dark: string }; sub: string; balance: string }[];
    othersTitle: string;
    others: { id: string; label: string; name: string; balance: string }[];
    zero: string | null;
    stackLabel: string;
    unstackLabel: string;
  };
  profiles: {
    title: string;
    note: string;
    rows: { name: string; color: string; net: string; negative: boolean; count: string; allTime: string }[];
    foot: string;
    link: string;
    empty: string | null;
  };
  where: {
    title: string;
    note: string;
    rows: { category: string; back: string | null; bar: number; amount: string | null; per: string | null }[];
    shown: number;
    moreLabel: string | null;
    fewerLabel: string;
    empty: string | null;
  };
  whereTop: {
    title: string;
    note: string | null;
    rows: { category: string; color: string; width: number; share: string; amount: string }[];
    empty: string | null;
  };
  owe: {
    title: string;
    note: string;
    link: string;
    empty: string | null;
    addLabel: string;
    lead: string | null;
    since: string | null;
    table: { columns: string[]; rows: { id: string; mode: string; target: "account" | "loans"; cells: string[] }[] } | null;
    tiles: OverviewOweTile[];
    model?: unknown;
  };
  goals: {
    title: string;
    note: string;
    jars: { key: string; label: string; pct: string; fill: number; text: string }[];
  };
  year: {
    title: string;
    note: string;
    barsLabel: string;
    tableLabel: string;
    monthLabel: string;
    columns: string[];
    rows: { ym: string; month: string; short: string; cells: string[]; left: string; tone: "good" | "bad" }[];
    months: { ym: string; label: string; bars: { key: string; height: number; title: string }[] }[];
    key: { key: string; label: string; color: string }[];
  };
  saved: {
    title: string;
    tanks: { id: string; name: string; balance: string; target: string; pct: string; fill: number; rise: number; line: string }[];
  };
  figures: { total: number; available: number; flow: Record<string, number> };
}

interface EngineOps {
  cardStatus: {
    args: { account: unknown; balance: number; today: string };
    result: { owing: number; paidOff: boolean; dueDate: string | null; daysLeft: number | null; dueSoon: boolean } | null;
  };
  cardStatusText: { args: { status: unknown; money?: string; date?: string }; result: string };
  oweModel: { args: { loans: unknown[]; accounts: unknown[]; balances: Record<string, number>; today: string }; result: unknown };
  goalJars: {
    args: { earned: number; invested: number; saved: number; investPct?: number; savePct?: number };
    result: unknown;
  };
  accountCardStyle: {
    args: { banks?: unknown[]; accounts: unknown[]; connections?: unknown[] };
    result: Record<string, OverviewCardStyle>;
  };
}

interface EngineQueries {
  overviewView: { args: { today: string; style?: string }; result: OverviewViewModel };
}

interface QuickViewModel {
  name: string;
  color: string;
  sub: string;
  yearLabel: string;
  years: { value: number; label: string }[] | null;
  year: number;
  figures: { label: string; value: string; tone: string }[];
  balanceLabel: string;
  balance: string;
  aside: string | null;
  topTitle: string;
  top: { category: string; amount: string }[];
  closeLabel: string;
}

interface EngineQueries {
  quickView: {
    args: { kind: string; name?: string; color?: string; account?: string; profile?: string; period?: string; today: string; fy?: number };
    result: QuickViewModel;
  };
}
