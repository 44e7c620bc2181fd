import type { ViewProps } from "../core/view";
import { SectionTitle } from "../core/SectionTitle";

export default function InsightsView(_props: ViewProps) {
  return <SectionTitle section="insights" />;
}
