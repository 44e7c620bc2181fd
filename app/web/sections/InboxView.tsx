import type { ViewProps } from "../../core/view";
import { SectionTitle } from "./SectionTitle";

export default function InboxView(_props: ViewProps) {
  return <SectionTitle section="inbox" />;
}
