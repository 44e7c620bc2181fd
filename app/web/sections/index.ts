// Each section's view, loaded on first use: one module (and one chunk) per view.
import type { ComponentType } from "preact";
import type { ViewProps } from "../../core/view";

export type ViewModule = { default: ComponentType<ViewProps> };

export const sectionViews: Record<string, () => Promise<ViewModule>> = {
  dashboard: () => import("./OverviewView"),
  transactions: () => import("./TransactionsView"),
  insights: () => import("./InsightsView"),
  receipts: () => import("./ReceiptsView"),
  investments: () => import("./InvestmentsView"),
  loans: () => import("../../planning/LoansView"),
  budgets: () => import("./BudgetsView"),
  reports: () => import("./ReportsView"),
  inbox: () => import("./InboxView"),
  settings: () => import("./SettingsView"),
};

export function isViewModule(m: unknown): m is ViewModule {
  return !!m && typeof (m as ViewModule).default === "function";
}
