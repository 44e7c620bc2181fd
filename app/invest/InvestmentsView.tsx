import type { ViewProps } from "../core/view";
import { SectionTitle } from "../core/SectionTitle";

export default function InvestmentsView(_props: ViewProps) {
  return <SectionTitle section="investments" />;
}
