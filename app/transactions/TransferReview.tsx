// The transfer review: pairs of rows that look like one movement between two
// of the user's accounts, offered for linking. The engine composes the list
// and every text from the window, the typed-rows choice and the ticks the
// user changed; this component keeps those three as view state.
import { useState } from "preact/hooks";
import { query } from "../core/engine";
import { ModalDialog } from "../core/ModalDialog";
import type { Persistence } from "../core/persistence";
import type { ShellServices } from "../core/view";

export interface TransferReviewProps {
  store: Persistence;
  services: ShellServices;
  // The ids of rows just imported, or null when opened from the ledger.
  newIds: string[] | null;
  onClose(): void;
}

export function TransferReview(props: TransferReviewProps) {
  const [dayWindow, setDayWindow] = useState(3);
  const [includeTyped, setIncludeTyped] = useState(props.newIds !== null);
  const [choices, setChoices] = useState<Record<string, boolean>>({});
  const m = query("transferReviewView", {
    dayWindow,
    providerOnly: !includeTyped,
    newIds: props.newIds,
    choices,
  });

  const link = () => {
    if (m.link.length > 0) {
      props.store.pushUndo();
      props.store.change("linkPairs", { pairs: m.link });
      if (m.toast) props.services.toast(m.toast, { kind: "success" });
    }
    props.onClose();
  };

  return (
    <ModalDialog labelledBy="transfer-review-title" describedBy="transfer-review-text" class="transfer-review" onClose={props.onClose}>
      <h2 id="transfer-review-title" tabIndex={-1} autoFocus>{m.title}</h2>
      <p id="transfer-review-text" class="modal-text">{m.text}</p>
      <div class="modal-controls">
        <label class="field-inline">
          <span>{m.windowLabel}</span>
          <select value={String(m.dayWindow)} onChange={(e) => setDayWindow(Number((e.target as HTMLSelectElement).value))}>
            {m.windows.map((w) => (
              <option key={w.value} value={String(w.value)}>
                {w.label}
              </option>
            ))}
          </select>
        </label>
        <label class="check-inline">
          <input type="checkbox" checked={m.includeTyped} onChange={(e) => setIncludeTyped((e.target as HTMLInputElement).checked)} />
          <span>{m.includeTypedLabel}</span>
        </label>
      </div>
      {m.empty ? (
        <div class="modal-empty" role="status">
          <p>{m.empty.text}</p>
          {m.empty.showThem && (
            <button type="button" class="button" onClick={() => setIncludeTyped(true)}>
              {m.empty.showThem}
            </button>
          )}
        </div>
      ) : (
        <>
          {m.lead && (
            <p class="modal-text">
              {m.lead.before}
              <em>{m.lead.emphasis}</em>
              {m.lead.after}
            </p>
          )}
          <ul class="pair-list">
            {m.rows.map((r) => (
              <li key={r.key} class="pair-row" data-key={r.key}>
                <label>
                  <input
                    type="checkbox"
                    checked={r.ticked}
                    aria-label={r.tickLabel}
                    onChange={(e) => setChoices({ ...choices, [r.key]: (e.target as HTMLInputElement).checked })}
                  />
                  <span class="pair-legs">
                    <span class="pair-leg">{r.out}</span>
                    <span class="pair-leg">{r.in}</span>
                  </span>
                  <span class="pair-gap">{r.gap}</span>
                </label>
              </li>
            ))}
          </ul>
          {m.footnote && <p class="modal-note">{m.footnote}</p>}
        </>
      )}
      <div class="modal-actions">
        <button type="button" class="button" onClick={props.onClose}>
          {m.closeLabel}
        </button>
        {m.linkLabel && (
          <button type="button" class="button button-primary" onClick={link}>
            {m.linkLabel}
          </button>
        )}
      </div>
    </ModalDialog>
  );
}
