import type { ViewProps } from "./view";
import { SectionTitle } from "./SectionTitle";

export default function InboxView(_props: ViewProps) {
  return <SectionTitle section="inbox" />;
}
