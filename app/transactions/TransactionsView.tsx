import type { ViewProps } from "../core/view";
import { SectionTitle } from "../core/SectionTitle";

export default function TransactionsView(_props: ViewProps) {
  return <SectionTitle section="transactions" />;
}
