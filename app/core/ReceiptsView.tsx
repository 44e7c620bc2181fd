import type { ViewProps } from "./view";
import { SectionTitle } from "./SectionTitle";

export default function ReceiptsView(_props: ViewProps) {
  return <SectionTitle section="receipts" />;
}
