// The transfer check: bank rows that call themselves transfers with no
// partner in the program, each answered as pay or spending (or neither) with
// one button. The engine lists them and composes every text.
import { query } from "../core/engine";
import { ModalDialog } from "../core/ModalDialog";
import type { Persistence } from "../core/persistence";

export interface TransferCheckProps {
  store: Persistence;
  onClose(): void;
}

export function TransferCheck(props: TransferCheckProps) {
  const m = query("transferCheckView", {});
  const answer = (id: string, counted: boolean) => {
    props.store.pushUndo();
    props.store.change("answerTransferQuestionById", { id, counted });
  };
  return (
    <ModalDialog labelledBy="transfer-check-title" describedBy="transfer-check-text" class="transfer-check" onClose={props.onClose}>
      <h2 id="transfer-check-title" tabIndex={-1} autoFocus>{m.title}</h2>
      <p id="transfer-check-text" class="modal-text" role="status">
        {m.text}
      </p>
      {m.rows.length > 0 && (
        <ul class="question-list">
          {m.rows.map((r) => (
            <li key={r.id} class="question-row" data-id={r.id}>
              <div class="question-what">
                <span class="question-description">{r.description}</span>
                <span class="question-meta">{r.meta}</span>
              </div>
              <div class="question-answers" role="group" aria-label={r.description}>
                {r.answers.map((a) => (
                  <button key={a.label} type="button" class="button" onClick={() => answer(r.id, a.counted)}>
                    {a.label}
                  </button>
                ))}
              </div>
            </li>
          ))}
        </ul>
      )}
      <div class="modal-actions">
        <button type="button" class="button" onClick={props.onClose}>
          {m.closeLabel}
        </button>
      </div>
    </ModalDialog>
  );
}
