// A section whose view has not been built yet shows its title and nothing else.
import { call } from "./engine";

export function SectionTitle({ section }: { section: string }) {
  const m = call("shellSections", {});
  const entry = [...m.sections, m.inbox, m.settings].find((s) => s.id === section);
  return (
    <section class="view" aria-labelledby={`view-title-${section}`}>
      <header class="view-header">
        <h1 class="view-title" id={`view-title-${section}`}>
          {entry?.label}
        </h1>
      </header>
    </section>
  );
}
