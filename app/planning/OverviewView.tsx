import type { ViewProps } from "../core/view";
import { SectionTitle } from "../core/SectionTitle";

export default function OverviewView(_props: ViewProps) {
  return <SectionTitle section="dashboard" />;
}
