// The "Budget caps" section: set, see and remove spending caps. The engine
// composes every text and figure (budgetsView); this view keeps only what the
// form holds and turns its actions into setCap and removeCap changes.
import { useState } from "preact/hooks";
import type { ViewProps } from "../core/view";
import { EngineError, call, query } from "../core/engine";
import { useStoreVersion, useToday } from "../core/view_hooks";

function RemoveIcon() {
  return (
    <svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false">
      <path d="M6 6l12 12M18 6 6 18" />
    </svg>
  );
}

export default function BudgetsView({ store }: ViewProps) {
  const today = useToday();
  const version = useStoreVersion(store);
  const model = query("budgetsView", { today });
  const [category, setCategory] = useState<string>("");
  const [period, setPeriod] = useState("week");
  const [limit, setLimit] = useState("");
  const [message, setMessage] = useState<string | null>(null);
  void version; // a new version re-renders, and the query reads the new document

  const chosen = model.form.categories.some((c) => c.value === category)
    ? category
    : (model.form.categories[0]?.value ?? "");

  // The removed card's button goes with it: keyboard focus moves on to the
  // next card's, or back to the form when none is left.
  const remove = (category: string, button: HTMLElement) => {
    const section = button.closest("section");
    const buttons = [...(section?.querySelectorAll<HTMLElement>(".cap-remove") ?? [])];
    const at = buttons.indexOf(button);
    store.change("removeCap", { category });
    requestAnimationFrame(() => {
      const left = [...(section?.querySelectorAll<HTMLElement>(".cap-remove") ?? [])];
      const next = left[Math.min(at, left.length - 1)] ?? section?.querySelector<HTMLElement>(".cap-field select");
      next?.focus();
    });
  };

  const submit = (e: Event) => {
    e.preventDefault();
    const read = call("readCapLimit", { text: limit });
    setMessage(read.message);
    if (read.amount === null || !chosen) return;
    try {
      store.change("setCap", { category: chosen, amount: read.amount, period });
      setLimit("");
    } catch (err) {
      setMessage(err instanceof EngineError ? err.message : String(err));
    }
  };

  return (
    <section class="view budgets" aria-labelledby="view-title-budgets">
      <header class="view-header">
        <h1 class="view-title" id="view-title-budgets">
          {model.title}
        </h1>
      </header>

      <form class="cap-form" onSubmit={submit} aria-labelledby="cap-form-title">
        <h2 class="cap-form-title" id="cap-form-title">
          {model.form.heading}
        </h2>
        <div class="cap-fields">
          <label class="cap-field">
            <span>{model.form.categoryLabel}</span>
            <select value={chosen} onChange={(e) => setCategory((e.target as HTMLSelectElement).value)}>
              {model.form.categories.map((c) => (
                <option key={c.value} value={c.value}>
                  {c.label}
                </option>
              ))}
            </select>
          </label>
          <label class="cap-field">
            <span>{model.form.periodLabel}</span>
            <select value={period} onChange={(e) => setPeriod((e.target as HTMLSelectElement).value)}>
              {model.form.periods.map((p) => (
                <option key={p.value} value={p.value}>
                  {p.label}
                </option>
              ))}
            </select>
          </label>
          <label class="cap-field">
            <span>{model.form.limitLabel}</span>
            <input
              type="number"
              min="0"
              step="0.01"
              inputMode="decimal"
              placeholder={model.form.limitPlaceholder}
              value={limit}
              aria-invalid={message ? "true" : undefined}
              aria-describedby={message ? "cap-limit-message" : undefined}
              onInput={(e) => setLimit((e.target as HTMLInputElement).value)}
            />
          </label>
          <button type="submit" class="button button-primary cap-set">
            {model.form.setLabel}
          </button>
        </div>
        {message && (
          <p class="cap-message" id="cap-limit-message" role="alert">
            {message}
          </p>
        )}
      </form>

      {model.over && (
        <div class="cap-banner" role="status">
          <p class="cap-banner-title">{model.over.title}</p>
          <ul>
            {model.over.lines.map((l) => (
              <li key={l.category}>
                {l.category}
                {l.text}
                <span class="cap-excess">{l.excess}</span>
              </li>
            ))}
          </ul>
        </div>
      )}

      {model.empty !== null ? (
        <p class="cap-empty">{model.empty}</p>
      ) : (
        <ul class="cap-grid">
          {model.caps.map((c, i) => (
            <li key={c.category} class={`cap-card${c.over ? " is-over" : ""}`} aria-labelledby={`cap-name-${i}`}>
              <div class="cap-card-head">
                <h3 class="cap-name" id={`cap-name-${i}`}>
                  {c.emoji && (
                    <span class="cap-emoji" aria-hidden="true">
                      {c.emoji}
                    </span>
                  )}
                  {c.category}
                </h3>
                {c.over && <span class="cap-badge">{model.overBadge}</span>}
                <button
                  type="button"
                  class="cap-remove"
                  aria-label={model.removeLabel}
                  aria-describedby={`cap-name-${i}`}
                  onClick={(e) => remove(c.category, e.currentTarget as HTMLElement)}
                >
                  <RemoveIcon />
                </button>
              </div>
              <p class="cap-figures">
                <span class="cap-spent">{c.spent}</span> <span class="cap-of">{c.ofLimit}</span>
              </p>
              <div class={`cap-bar tone-${c.tone}`} aria-hidden="true">
                <span style={{ width: `${c.used}%` }} />
              </div>
              <p class="cap-foot">
                <span>{c.window}</span>
                <span>{c.usage}</span>
              </p>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
