// The Loans view: renders the engine's loansView model. View state only: which
// schedules are open, the loan being edited (as typed) and the calculator's
// inputs. Adding, editing and removing a loan are state-store changes.
import { useEffect, useRef, useState } from "preact/hooks";
import type { JSX } from "preact";
import { call, query } from "../core/engine";
import { openLayer } from "../core/navigation";
import type { ViewProps } from "../core/view";
import { useStoreUpdates } from "../core/view_hooks";

type Draft = LoansDraft;

function today(): string {
  return call("todayLocal", { now: Date.now() });
}

function EstimateBadge({ badge }: { badge: LoansBadge | null }) {
  if (!badge) return null;
  return <span class={`estimate-badge${badge.headline ? " is-headline" : ""}`}>{badge.text}</span>;
}

function FieldInput(p: { field: LoansField; id: string; onInput(key: string, value: string): void }) {
  const f = p.field;
  const hintId = f.hint ? `${p.id}-hint` : undefined;
  const common = {
    id: p.id,
    name: f.key,
    "aria-describedby": hintId,
  };
  let control: JSX.Element;
  if (f.type === "select") {
    control = (
      <select {...common} value={f.value} onChange={(e) => p.onInput(f.key, (e.target as HTMLSelectElement).value)}>
        {f.options?.map((o) => (
          <option value={o.value}>{o.label}</option>
        ))}
      </select>
    );
  } else {
    control = (
      <input
        {...common}
        {...({ type: f.type, inputMode: f.type === "number" ? "decimal" : undefined } as Record<string, string | undefined>)}
        value={f.value}
        placeholder={f.placeholder}
        min={f.min}
        max={f.max}
        step={f.step}
        onInput={(e) => p.onInput(f.key, (e.target as HTMLInputElement).value)}
      />
    );
  }
  return (
    <div class="loans-field">
      <label for={p.id}>{f.label}</label>
      {control}
      {f.hint && (
        <p class="loans-hint" id={hintId}>
          {f.hint}
        </p>
      )}
    </div>
  );
}

function BalanceChart({ chart, id }: { chart: LoansChart; id: string }) {
  return (
    <figure class="loan-chart">
      <figcaption class="loan-chart-title" id={`${id}-chart-title`}>
        {chart.title}
      </figcaption>
      <div class="loan-chart-body">
        <span class="loan-chart-top" aria-hidden="true">
          {chart.top}
        </span>
        <svg
          viewBox={`0 0 ${chart.width} ${chart.height}`}
          role="img"
          aria-labelledby={`${id}-chart-title ${id}-chart-desc`}
          preserveAspectRatio="none"
        >
          <desc id={`${id}-chart-desc`}>{chart.description}</desc>
          <line class="loan-chart-axis" x1="4" y1={chart.height - 4} x2={chart.width - 4} y2={chart.height - 4} />
          {chart.lines.map((l) => (
            <polyline class={`loan-chart-line is-${l.id}`} points={l.points} vector-effect="non-scaling-stroke" />
          ))}
        </svg>
        <div class="loan-chart-years" aria-hidden="true">
          <span>{chart.start}</span>
          <span>{chart.end}</span>
        </div>
      </div>
      <ul class="loan-chart-legend" aria-hidden="true">
        {chart.lines.map((l) => (
          <li>
            <span class={`loan-chart-key is-${l.id}`} />
            {l.label}
          </li>
        ))}
      </ul>
    </figure>
  );
}

function Schedule({ card }: { card: LoansCard }) {
  const s = card.schedule!;
  return (
    <div class="loan-schedule">
      {card.chart && <BalanceChart chart={card.chart} id={`loan-${card.id}`} />}
      <div class="loan-schedule-scroll" tabIndex={0} role="region" aria-label={s.caption}>
        <table class="loan-schedule-table">
          <caption class="visually-hidden">{s.caption}</caption>
          <thead>
            <tr>
              {s.columns.map((c) => (
                <th scope="col">{c}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {s.rows.map((r) =>
              "gap" in r ? (
                <tr class="loan-schedule-gap">
                  <td colSpan={5}>{r.gap}</td>
                </tr>
              ) : (
                <tr>
                  <th scope="row">{r.n}</th>
                  <td>{r.payment}</td>
                  <td>{r.interest}</td>
                  <td>{r.principal}</td>
                  <td>{r.balance}</td>
                </tr>
              ),
            )}
          </tbody>
        </table>
      </div>
    </div>
  );
}

function LoanCard(p: {
  card: LoansCard;
  labels: LoansViewModel["labels"];
  hints: LoansViewModel["hints"];
  onEdit(id: string): void;
  onDelete(id: string): void;
  onToggle(id: string): void;
}) {
  const c = p.card;
  const titleId = `loan-${c.id}-name`;
  return (
    <article class={`loan-card is-${c.type}`} aria-labelledby={titleId}>
      <header class="loan-card-head">
        <div>
          <h2 class="loan-name" id={titleId}>
            {c.name}
          </h2>
          <p class="loan-meta">{c.meta}</p>
        </div>
        <div class="loan-balance">
          <span class={`loan-amount${c.type === "blocked" ? " is-danger" : ""}`}>
            <EstimateBadge badge={c.badge} />
            {c.balance}
          </span>
          {c.type !== "blocked" && <span class="loan-owing">{p.labels.owing}</span>}
        </div>
      </header>
      {c.note && <p class="loan-note">{c.note}</p>}
      {c.warning && (
        <p class="loan-warning" role="note">
          {c.warning}
        </p>
      )}
      {c.bar !== undefined && (
        <div class="loan-progress">
          <div
            class="loan-bar"
            role="progressbar"
            aria-label={c.name}
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={c.percent}
            aria-valuetext={c.paid}
          >
            <span class="loan-bar-fill" style={{ width: c.bar }} />
          </div>
          <div class="loan-progress-text">
            <span>{c.paid}</span>
            <span>{c.toGo}</span>
          </div>
        </div>
      )}
      {c.facts && (
        <dl class="loan-facts">
          {c.facts.map((f) => (
            <div class="loan-fact">
              <dt>{f.label}</dt>
              <dd>
                {f.value}
                {f.hint && <span class="loan-fact-hint">{p.hints[f.hint]}</span>}
              </dd>
            </div>
          ))}
        </dl>
      )}
      {c.indexation && <p class="loan-meta">{c.indexation}</p>}
      {c.saving && (
        <p class="loan-saving">
          {c.saving.map((part) => (part.marker ? <em class="estimate-marker">{part.text}</em> : part.text))}
        </p>
      )}
      <div class="loan-actions">
        {c.type === "loan" && (
          <button
            type="button"
            class="button"
            aria-expanded={c.scheduleOpen}
            aria-controls={c.scheduleOpen ? `loan-${c.id}-schedule` : undefined}
            onClick={() => p.onToggle(c.id)}
          >
            {c.scheduleOpen ? p.labels.hideSchedule : p.labels.schedule}
          </button>
        )}
        <button type="button" class="button" aria-label={c.editLabel} onClick={() => p.onEdit(c.id)}>
          {p.labels.edit}
        </button>
        <button type="button" class="button" aria-label={c.deleteLabel} onClick={() => p.onDelete(c.id)}>
          {p.labels.delete}
        </button>
      </div>
      {c.schedule && (
        <div id={`loan-${c.id}-schedule`}>
          <Schedule card={c} />
        </div>
      )}
    </article>
  );
}

function EditorDialog(p: { editor: LoansEditor; onInput(key: string, value: string): void; onSave(): void; onClose(): void }) {
  const e = p.editor;
  const box = useRef<HTMLDivElement>(null);
  // The first field takes the focus when the dialog opens.
  useEffect(() => box.current?.querySelector<HTMLElement>("input, select")?.focus(), []);
  // Tab stays inside the dialog while it is open.
  const trap = (ev: KeyboardEvent) => {
    if (ev.key !== "Tab" || !box.current) return;
    const items = [...box.current.querySelectorAll<HTMLElement>("input, select, button:not([disabled])")];
    if (items.length === 0) return;
    const first = items[0];
    const last = items[items.length - 1];
    if (ev.shiftKey && document.activeElement === first) {
      ev.preventDefault();
      last.focus();
    } else if (!ev.shiftKey && document.activeElement === last) {
      ev.preventDefault();
      first.focus();
    }
  };
  return (
    <div class="loans-dialog-layer">
      <div class="loans-scrim" aria-hidden="true" onClick={p.onClose} />
      <div
        ref={box}
        class="loans-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="loan-editor-title"
        onKeyDown={trap}
      >
        <h2 id="loan-editor-title" class="loans-dialog-title">
          {e.title}
        </h2>
        <form
          class="loans-form"
          onSubmit={(ev) => {
            ev.preventDefault();
            if (e.canSave) p.onSave();
          }}
        >
          <div class="loans-form-grid">
            {e.fields.map((f) => (
              <FieldInput field={f} id={`loan-field-${f.key}`} onInput={p.onInput} />
            ))}
          </div>
          <p class={`loans-preview${e.previewWarning ? " is-warning" : ""}`} aria-live="polite">
            {e.preview ?? ""}
          </p>
          <div class="loans-dialog-actions">
            <p class="loans-message" role="status">
              {e.message ?? ""}
            </p>
            <button type="button" class="button" onClick={p.onClose}>
              {e.cancel}
            </button>
            <button type="submit" class="button button-primary" disabled={!e.canSave}>
              {e.save}
            </button>
          </div>
        </form>
      </div>
    </div>
  );
}

function CalculatorPanel(p: { calc: LoansCalculator; onTab(tab: string): void; onInput(key: string, value: string): void }) {
  const c = p.calc;
  const tabs = useRef<HTMLDivElement>(null);
  const onKey = (ev: KeyboardEvent) => {
    const i = c.tabs.findIndex((t) => t.selected);
    let next = -1;
    if (ev.key === "ArrowRight") next = (i + 1) % c.tabs.length;
    else if (ev.key === "ArrowLeft") next = (i - 1 + c.tabs.length) % c.tabs.length;
    else if (ev.key === "Home") next = 0;
    else if (ev.key === "End") next = c.tabs.length - 1;
    if (next < 0) return;
    ev.preventDefault();
    p.onTab(c.tabs[next].id);
    requestAnimationFrame(() => tabs.current?.querySelector<HTMLElement>(`#calc-tab-${c.tabs[next].id}`)?.focus());
  };
  return (
    <section class="loans-calculator" aria-labelledby="loans-calculator-title">
      <h2 id="loans-calculator-title" class="loans-section-title">
        {c.title}
      </h2>
      <div class="loans-tabs" role="tablist" aria-labelledby="loans-calculator-title" ref={tabs} onKeyDown={onKey}>
        {c.tabs.map((t) => (
          <button
            type="button"
            role="tab"
            id={`calc-tab-${t.id}`}
            class={`loans-tab${t.selected ? " is-selected" : ""}`}
            aria-selected={t.selected}
            aria-controls="calc-panel"
            tabIndex={t.selected ? 0 : -1}
            onClick={() => p.onTab(t.id)}
          >
            {t.label}
          </button>
        ))}
      </div>
      <div class="loans-calc-panel" id="calc-panel" role="tabpanel" aria-labelledby={`calc-tab-${c.tab}`}>
        <div class="loans-form-grid">
          {c.fields.map((f) => (
            <FieldInput field={f} id={`calc-${f.key}`} onInput={p.onInput} />
          ))}
        </div>
        <div class="loans-calc-result" aria-live="polite">
          {c.error && <p class="loans-message">{c.error}</p>}
          {c.empty && (
            <div>
              <p class="loans-calc-value">{c.empty.title}</p>
              <p class="loans-calc-note">{c.empty.text}</p>
            </div>
          )}
          {c.result && (
            <div>
              <p class="loans-calc-label">{c.label}</p>
              <p class="loans-calc-value">{c.result.value}</p>
              <p class="loans-calc-note">{c.result.note}</p>
              {c.result.detail && <p class="loans-calc-note">{c.result.detail}</p>}
            </div>
          )}
        </div>
      </div>
    </section>
  );
}

export default function LoansView(props: ViewProps) {
  const [expanded, setExpanded] = useState<string[]>([]);
  const [draft, setDraft] = useState<Draft | null>(null);
  const [calc, setCalc] = useState<Draft>({ tab: "future" });
  const opener = useRef<HTMLElement | null>(null);
  const closeLayer = useRef<(() => void) | null>(null);

  useStoreUpdates(props.store);

  const closeEditor = () => {
    const release = closeLayer.current;
    closeLayer.current = null;
    setDraft(null);
    release?.();
    const back = opener.current;
    opener.current = null;
    if (back?.isConnected) requestAnimationFrame(() => back.focus());
  };
  const openEditor = (id: string) => {
    opener.current = document.activeElement as HTMLElement | null;
    setDraft(query("loanDraft", { id, today: today() }));
    closeLayer.current?.();
    closeLayer.current = openLayer(() => {
      closeLayer.current = null;
      setDraft(null);
      const back = opener.current;
      opener.current = null;
      if (back?.isConnected) requestAnimationFrame(() => back.focus());
    });
  };

  // Arriving with the add parameter opens the editor for a new loan.
  useEffect(() => {
    if (props.params && (props.params as Record<string, unknown>).add) openEditor("");
  }, [props.navCounter]);
  useEffect(() => () => closeLayer.current?.(), []);

  // The list from the store's memoised query; the editor and the calculator
  // on their own as the user types, so a keystroke does not work out every
  // loan again.
  const m = query("loansView", { today: today(), format: call("readDateFormat", {}), expanded });
  const editor = draft ? call("loanEditor", { draft, isNew: !draft.id }) : null;
  const calculator = call("loanCalculator", calc);

  const save = () => {
    if (!draft) return;
    try {
      props.store.change("saveLoan", { loan: draft });
      closeEditor();
    } catch (e) {
      props.services.toast((e as Error).message, { kind: "error" });
    }
  };
  const remove = (id: string) => {
    props.store.change("removeRecord", { collection: "loans", id });
    setExpanded((ids) => ids.filter((x) => x !== id));
    requestAnimationFrame(() => document.querySelector<HTMLElement>(".loans-add")?.focus());
  };
  const toggle = (id: string) =>
    setExpanded((ids) => (ids.includes(id) ? ids.filter((x) => x !== id) : [...ids, id]));

  return (
    <section class="view loans-view" aria-labelledby="view-title-loans">
      <header class="view-header">
        <div>
          <h1 class="view-title" id="view-title-loans">
            {m.title}
          </h1>
          <p class="view-subtitle">{m.subtitle}</p>
        </div>
        <button type="button" class="button button-primary loans-add" onClick={() => openEditor("")}>
          {m.add}
        </button>
      </header>
      {m.figures && (
        <div class="loans-figures" style={{ "--figure-size": `${m.figures.fontSize}px` }}>
          {m.figures.items.map((f) => (
            <div class="loans-figure">
              <p class="loans-figure-label">{f.label}</p>
              <p class="loans-figure-value">
                <EstimateBadge badge={f.badge} />
                {f.value}
              </p>
              <p class="loans-figure-sub">{f.sub}</p>
            </div>
          ))}
        </div>
      )}
      {m.empty && (
        <div class="loans-empty">
          <p class="loans-empty-title">{m.empty.title}</p>
          <p>{m.empty.text}</p>
        </div>
      )}
      <div class="loans-list">
        {m.loans.map((c) => (
          <LoanCard card={c} labels={m.labels} hints={m.hints} onEdit={openEditor} onDelete={remove} onToggle={toggle} />
        ))}
      </div>
      <CalculatorPanel
        calc={calculator}
        onTab={(tab) => setCalc((c) => ({ ...c, tab }))}
        onInput={(key, value) => setCalc((c) => ({ ...c, [key]: value }))}
      />
      {editor && (
        <EditorDialog
          editor={editor}
          onInput={(key, value) => setDraft((d) => (d ? { ...d, [key]: value } : d))}
          onSave={save}
          onClose={closeEditor}
        />
      )}
    </section>
  );
}
