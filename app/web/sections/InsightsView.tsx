import type { ViewProps } from "../../core/view";
import { SectionTitle } from "./SectionTitle";

export default function InsightsView(_props: ViewProps) {
  return <SectionTitle section="insights" />;
}
