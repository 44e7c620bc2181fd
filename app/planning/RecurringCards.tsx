// The recurring cards: streams to sort, what is coming up, the confirmed
// subscriptions, bills and regular spending, a stopped stream and the price
// rises. Everything shown comes from the engine's recurringView.
import type { Persistence } from "../core/persistence";

function Row({ row, onAnswer }: { row: RecurringRow; onAnswer?(kind: RecurringAnswer["kind"]): void }) {
  return (
    <li class="recurring-row">
      <div class="recurring-row-text">
        <span class="recurring-label">{row.label}</span>
        {row.sub && <span class="recurring-sub">{row.sub}</span>}
      </div>
      <span class="recurring-amount">{row.amount}</span>
      {row.answers && (
        <div class="recurring-answers" role="group" aria-label={row.label}>
          {row.answers.map((a) => (
            <button type="button" class="recurring-answer" data-kind={a.kind} onClick={() => onAnswer?.(a.kind)}>
              {a.label}
            </button>
          ))}
        </div>
      )}
    </li>
  );
}

export function RecurringCards({ cards, store }: { cards: RecurringCard[]; store: Persistence }) {
  return (
    <div class="recurring-cards">
      {cards.map((card) => (
        <section class="card recurring-card" data-card={card.id} aria-labelledby={`recurring-${card.id}`}>
          <header class="recurring-card-head">
            <h2 id={`recurring-${card.id}`}>{card.title}</h2>
            {card.note && <span class="recurring-note">{card.note}</span>}
          </header>
          {card.headline && <p class="recurring-headline">{card.headline}</p>}
          {card.body && <p class="recurring-body">{card.body}</p>}
          {card.rows.length > 0 && (
            <ul class="recurring-rows">
              {card.rows.map((row) => (
                <Row row={row} onAnswer={(kind) => store.change("decideRecurring", { key: row.key, kind })} />
              ))}
            </ul>
          )}
        </section>
      ))}
    </div>
  );
}
