import type { ViewProps } from "../core/view";
import { SectionTitle } from "../core/SectionTitle";

export default function BudgetsView(_props: ViewProps) {
  return <SectionTitle section="budgets" />;
}
