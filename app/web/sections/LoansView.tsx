import type { ViewProps } from "../../core/view";
import { SectionTitle } from "./SectionTitle";

export default function LoansView(_props: ViewProps) {
  return <SectionTitle section="loans" />;
}
