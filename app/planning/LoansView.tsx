import type { ViewProps } from "../core/view";
import { SectionTitle } from "../core/SectionTitle";

export default function LoansView(_props: ViewProps) {
  return <SectionTitle section="loans" />;
}
