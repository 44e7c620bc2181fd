import type { ViewProps } from "../../core/view";
import { SectionTitle } from "./SectionTitle";

export default function InvestmentsView(_props: ViewProps) {
  return <SectionTitle section="investments" />;
}
