import type { ViewProps } from "../../core/view";
import { SectionTitle } from "./SectionTitle";

export default function OverviewView(_props: ViewProps) {
  return <SectionTitle section="dashboard" />;
}
