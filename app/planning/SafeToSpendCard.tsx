// The "Safe to spend" card of the Insights view and its worked explanation.
// Everything shown comes from the engine's safeToSpendCard model; the card
// keeps only whether the working is open. The Day/Week choice is a device
// preference (tolvar_safe_period), handed to the engine as the query's period.
import { useState } from "preact/hooks";
import { readPref, writePref } from "../core/device_prefs";

export const SAFE_PERIOD_KEY = "tolvar_safe_period";

// The stored choice as the engine reads it (anything unknown is a day there).
export function readSafePeriod(): string {
  return readPref(SAFE_PERIOD_KEY) ?? "day";
}

function Items({ items }: { items: WorkingItem[] }) {
  if (items.length === 0) return null;
  return (
    <ul class="working-items">
      {items.map((i) => (
        <li>
          <span class="working-item-label">{i.label}</span>{" "}
          {i.date && <span class="working-item-date">{i.date}</span>}{" "}
          <span class="working-item-amount">{i.amount}</span>
        </li>
      ))}
    </ul>
  );
}

function Steps({ steps, nested }: { steps: WorkingStep[]; nested?: boolean }) {
  return (
    <ol class={nested ? "working-steps is-nested" : "working-steps"}>
      {steps.map((s) => (
        <li class={`working-step is-${s.kind}${s.emphasis ? " is-emphasis" : ""}`}>
          <div class="working-line">
            <span class="working-op" aria-hidden={s.op ? undefined : "true"}>
              {s.op ?? ""}
            </span>{" "}
            <span class="working-label">
              {s.label}
              {s.aside && " "}
              {s.aside && <span class="working-aside">{s.aside}</span>}
            </span>{" "}
            <span class="working-value">{s.value}</span>
          </div>
          {s.steps.length > 0 && <Steps steps={s.steps} nested />}
          <Items items={s.items} />
        </li>
      ))}
    </ol>
  );
}

// The worked explanation behind its toggle; reusable by any headline figure.
export function Working({ working, id }: { working: WorkingModel; id: string }) {
  const [open, setOpen] = useState(false);
  const panel = `${id}-working`;
  return (
    <div class="working">
      <button
        type="button"
        class="working-toggle"
        aria-expanded={open}
        aria-controls={panel}
        onClick={() => setOpen(!open)}
      >
        {open ? working.hide : working.show}
      </button>
      {open && (
        <div class="working-panel" id={panel}>
          <p class="working-key">{working.key}</p>
          <Steps steps={working.steps} />
          {working.note && (
            <div class="working-note">
              <p>{working.note.text}</p>
              <Items items={working.note.items} />
            </div>
          )}
        </div>
      )}
    </div>
  );
}

function Line({ card }: { card: SafeToSpendCardModel }) {
  const chart = card.chart;
  if (!chart) return null;
  return (
    <figure class="safe-line">
      <figcaption class="safe-line-caption">{card.caption}</figcaption>
      <div class="safe-line-box">
        <svg viewBox={`0 0 ${chart.width} ${chart.height}`} preserveAspectRatio="none" aria-hidden="true">
          <line class="safe-line-zero" x1="0" y1={chart.zero} x2={chart.width} y2={chart.zero} />
          <polyline class="safe-line-path" points={chart.points} vector-effect="non-scaling-stroke" />
          {chart.pay && <polyline class="safe-line-pay" points={chart.pay.points} vector-effect="non-scaling-stroke" />}
        </svg>
        {chart.pay && <span class="safe-line-dot" style={{ left: chart.pay.left, top: chart.pay.top }} aria-hidden="true" />}
      </div>
      {card.start && card.end && (
        <div class="safe-line-ends">
          <span class="safe-line-start">
            {card.start.label} <strong>{card.start.balance}</strong>
          </span>
          <span class="safe-line-end">
            {card.end.date} <strong>{card.end.balance}</strong>
            {card.end.then}
          </span>
        </div>
      )}
    </figure>
  );
}

function scrollToQuestions() {
  const card = document.getElementById("recurring-toSort")?.closest("section");
  if (!card) return;
  card.scrollIntoView({ block: "start" });
  card.querySelector<HTMLButtonElement>("button")?.focus();
}

export function SafeToSpendCard({ card, onPeriod }: { card: SafeToSpendCardModel; onPeriod(period: string): void }) {
  const choose = (id: string) => {
    writePref(SAFE_PERIOD_KEY, id);
    onPeriod(id);
  };
  return (
    <section class={`card safe-card is-${card.status}`} aria-labelledby="safe-card-title">
      <header class="safe-card-head">
        <h2 id="safe-card-title">{card.title}</h2>
        <span class="safe-card-note">{card.note}</span>
      </header>
      <p class="safe-headline">
        {card.headline.badge && (
          <span class={`estimate-badge${card.headline.badge.headline ? " is-headline" : ""}`}>
            {card.headline.badge.text}
          </span>
        )}{" "}
        <span class="safe-amount">{card.headline.amount}</span> {card.headline.word}
      </p>
      <p class="safe-until">{card.until}</p>
      {card.bills && (
        <p class="safe-bills">
          <strong>{card.bills.lead}</strong>
          {card.bills.text}
          {card.bills.sort && (
            <button type="button" class="safe-sort" onClick={scrollToQuestions}>
              {card.bills.sort}
            </button>
          )}
          {card.bills.after}
        </p>
      )}
      <Working working={card.working} id="safe" />
      {card.short && <p class="safe-warning">{card.short}</p>}
      {card.tight && (
        <p class="safe-warning">
          {card.tight.map((p) => (p.strong ? <strong>{p.text}</strong> : p.text))}
        </p>
      )}
      {card.goals && <p class="safe-goals">{card.goals}</p>}
      {card.paceUnknown && <p class="safe-pace">{card.paceUnknown}</p>}
      <Line card={card} />
      {card.spread && <p class="safe-spread">{card.spread}</p>}
      {card.choice && (
        <div class="safe-choice" role="radiogroup" aria-label={card.choice.label}>
          <span class="safe-choice-label" aria-hidden="true">
            {card.choice.label}
          </span>
          {card.choice.options.map((o) => (
            <button
              type="button"
              role="radio"
              aria-checked={o.selected}
              tabIndex={o.selected ? 0 : -1}
              class={o.selected ? "safe-choice-option is-selected" : "safe-choice-option"}
              onClick={() => choose(o.id)}
              onKeyDown={(e) => {
                if (e.key !== "ArrowLeft" && e.key !== "ArrowRight" && e.key !== "ArrowUp" && e.key !== "ArrowDown")
                  return;
                e.preventDefault();
                const ids = card.choice!.options.map((x) => x.id);
                const step = e.key === "ArrowLeft" || e.key === "ArrowUp" ? -1 : 1;
                const at = (ids.indexOf(o.id) + step + ids.length) % ids.length;
                // The buttons stay the same elements when the card redraws.
                const radios = (e.currentTarget as HTMLElement).parentElement?.querySelectorAll<HTMLButtonElement>(
                  '[role="radio"]',
                );
                choose(ids[at]);
                radios?.[at]?.focus();
              }}
            >
              {o.label}
            </button>
          ))}
        </div>
      )}
    </section>
  );
}
