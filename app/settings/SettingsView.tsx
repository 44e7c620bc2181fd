import type { ViewProps } from "../core/view";
import { SectionTitle } from "../core/SectionTitle";

export default function SettingsView(_props: ViewProps) {
  return <SectionTitle section="settings" />;
}
