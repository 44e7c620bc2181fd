import type { ViewProps } from "../core/view";
import { SectionTitle } from "../core/SectionTitle";

export default function ReportsView(_props: ViewProps) {
  return <SectionTitle section="reports" />;
}
