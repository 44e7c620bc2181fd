import type { ViewProps } from "../../core/view";
import { SectionTitle } from "./SectionTitle";

export default function BudgetsView(_props: ViewProps) {
  return <SectionTitle section="budgets" />;
}
