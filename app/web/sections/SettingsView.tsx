import type { ViewProps } from "../../core/view";
import { SectionTitle } from "./SectionTitle";

export default function SettingsView(_props: ViewProps) {
  return <SectionTitle section="settings" />;
}
