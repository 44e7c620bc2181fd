// Each section's view, loaded on first use: one module (and one chunk) per view.
import type { ComponentType } from "preact";
import type { ViewProps } from "../core/view";

export type ViewModule = { default: ComponentType<ViewProps> };

export const sectionViews: Record<string, () => Promise<ViewModule>> = {
  dashboard: () => import("../planning/OverviewView"),
  transactions: () => import("../transactions/TransactionsView"),
  insights: () => import("../analysis/InsightsView"),
  receipts: () => import("../core/ReceiptsView"),
  investments: () => import("../invest/InvestmentsView"),
  loans: () => import("../planning/LoansView"),
  budgets: () => import("../planning/BudgetsView"),
  reports: () => import("../invest/ReportsView"),
  inbox: () => import("../core/InboxView"),
  settings: () => import("../settings/SettingsView"),
};

export function isViewModule(m: unknown): m is ViewModule {
  return !!m && typeof (m as ViewModule).default === "function";
}
