import type { ViewProps } from "../../core/view";
import { SectionTitle } from "./SectionTitle";

export default function TransactionsView(_props: ViewProps) {
  return <SectionTitle section="transactions" />;
}
