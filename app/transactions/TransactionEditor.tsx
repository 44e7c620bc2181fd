// The transaction editor dialog: the draft as typed, rendered from the
// engine's transactionEditor model; saving, linking and deleting go through
// the state store with undo.
import { useEffect, useRef, useState } from "preact/hooks";
import { call, query } from "../core/engine";
import type { Persistence } from "../core/persistence";
import type { ShellServices } from "../core/view";

function today(): string {
  return call("todayLocal", { now: Date.now() });
}

export function TransactionEditor(p: {
  id: string;
  store: Persistence;
  services: ShellServices;
  apple: boolean;
  onClose(): void;
  onUndo(): void;
}) {
  const [draft, setDraft] = useState<TransactionDraft>(() => query("transactionDraft", { id: p.id, today: today() }));
  const [error, setError] = useState<{ field: string; message: string } | null>(null);
  const [linking, setLinking] = useState(false);
  const asking = useRef(false);
  const box = useRef<HTMLDivElement>(null);
  const e = query("transactionEditor", { draft, apple: p.apple });

  useEffect(() => {
    const first = box.current?.querySelector<HTMLElement>(p.id ? "button.editor-type, input, select" : "#tx-amount");
    first?.focus();
  }, []);

  const set = (patch: Partial<TransactionDraft>) => {
    setDraft((d) => ({ ...d, ...patch }));
    setError(null);
  };
  const move = (how: { type?: string; category?: string; account?: string }) => {
    setDraft((d) => query("transactionDraftWith", { draft: d, ...how }));
    setError(null);
  };

  const save = (another: boolean) => {
    if (asking.current) return;
    const plan = query("transactionSavePlan", { draft, another: another && !draft.id });
    if (plan.error) {
      setError(plan.error);
      requestAnimationFrame(() => box.current?.querySelector<HTMLElement>(`[data-field="${plan.error!.field}"]`)?.focus());
      return;
    }
    if (plan.stale) {
      p.services.toast(plan.stale, { kind: "error" });
      p.onClose();
      return;
    }
    p.store.pushUndo(["merchantCategories"]);
    const newId = draft.id ? undefined : call("newRecordId", { now: Date.now(), random: Math.random() });
    try {
      p.store.change("saveTransaction", { draft, newId });
    } catch (err) {
      setError({ field: "amount", message: (err as Error).message });
      return;
    }
    const siblings = plan.siblings;
    const marked = plan.marked;
    p.services.toast(plan.toast ?? "", {
      kind: "success",
      action: siblings && plan.action
        ? {
            label: plan.action,
            onClick: () => {
              p.store.pushUndo();
              p.store.change("markDeductible", { ids: siblings });
              p.services.toast(marked ?? "", {
                kind: "success",
                action: { label: "Undo", onClick: () => p.store.change("unmarkDeductible", { ids: siblings }) },
              });
            },
          }
        : undefined,
    });
    if (another && !draft.id) {
      setDraft((d) => ({
        ...d,
        amount: "",
        description: "",
        notes: "",
        deductible: false,
        gstFree: false,
        category: d.type === "expense" ? query("transactionDraft", { today: today() }).category : d.category,
      }));
      requestAnimationFrame(() => box.current?.querySelector<HTMLElement>("#tx-amount")?.focus());
      return;
    }
    p.onClose();
  };

  const onKey = (ev: KeyboardEvent) => {
    if (ev.key === "Enter" && (ev.metaKey || ev.ctrlKey)) {
      ev.preventDefault();
      ev.stopPropagation();
      save(ev.shiftKey);
      return;
    }
    if (ev.key !== "Tab" || !box.current) return;
    const items = [...box.current.querySelectorAll<HTMLElement>("input:not([disabled]), select:not([disabled]), textarea, button:not([disabled])")];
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

  const message = (field: string) =>
    error?.field === field ? (
      <p class="editor-message" id={`tx-${field}-msg`} role="alert">
        {error.message}
      </p>
    ) : null;
  const described = (field: string) => (error?.field === field ? `tx-${field}-msg` : undefined);

  const unlink = () => {
    if (!e.link || !e.link.paired) return;
    p.store.pushUndo();
    p.store.change("unlinkPair", { pairId: e.link.pairId });
    p.services.toast(e.link.done, { kind: "success" });
    p.onClose();
  };
  const link = (other: string) => {
    if (!e.link || e.link.paired || !other) return;
    p.store.pushUndo();
    p.store.change("linkManually", { idA: draft.id, idB: other });
    p.services.toast(e.link.done, { kind: "success" });
    p.onClose();
  };
  const remove = () => {
    if (!e.delete) return;
    asking.current = true;
    const yes = window.confirm(e.delete.question);
    asking.current = false;
    if (!yes) return;
    p.store.pushUndo();
    p.store.change("deleteTransaction", { id: draft.id });
    p.services.toast("Transaction deleted", { kind: "success", action: { label: "Undo", onClick: p.onUndo } });
    p.onClose();
  };

  const accountGrid = (list: EditorAccountButton[], onPick: (id: string) => void) => (
    <div class="editor-accounts">
      {list.map((a) => (
        <button
          type="button"
          class={`editor-account${a.selected ? " is-selected" : ""}`}
          aria-pressed={a.selected}
          disabled={e.locked && !a.selected}
          onClick={() => onPick(a.id)}
        >
          <span class="ledger-bubble" style={{ "--bubble": a.color || undefined }} aria-hidden="true">
            {a.code}
          </span>
          {a.label}
        </button>
      ))}
    </div>
  );

  return (
    <div class="loans-dialog-layer">
      <div class="loans-scrim" aria-hidden="true" onClick={p.onClose} />
      <div ref={box} class="loans-dialog editor-dialog" role="dialog" aria-modal="true" aria-labelledby="tx-editor-title" onKeyDown={onKey}>
        <div class="editor-head">
          <h2 id="tx-editor-title" class="loans-dialog-title">
            {e.title}
          </h2>
          <button type="button" class="ledger-icon" aria-label={e.close} onClick={p.onClose}>
            ✕
          </button>
        </div>
        {e.bankNote && <p class="editor-note">{e.bankNote}</p>}
        {e.review && <p class="editor-review" role="note">{e.review}</p>}
        <form
          class="editor-form"
          onSubmit={(ev) => {
            ev.preventDefault();
            save(false);
          }}
        >
          <div class="editor-field">
            <label for="tx-amount">{e.amount.label}</label>
            <input
              id="tx-amount"
              data-field="amount"
              type="text"
              inputMode="decimal"
              placeholder={e.amount.placeholder}
              value={draft.amount}
              disabled={e.locked}
              aria-invalid={error?.field === "amount"}
              aria-describedby={described("amount")}
              onInput={(ev) => set({ amount: (ev.target as HTMLInputElement).value })}
            />
            {e.amount.message && <p class="editor-message">{e.amount.message}</p>}
            {message("amount")}
          </div>
          <fieldset class="editor-field">
            <legend>{e.typeLabel}</legend>
            <div class="editor-types">
              {e.types.map((t) => (
                <button
                  type="button"
                  class={`editor-type${t.selected ? " is-selected" : ""}`}
                  aria-pressed={t.selected}
                  style={t.selected ? { "--type": t.color } : undefined}
                  onClick={() => move({ type: t.code })}
                >
                  {t.label}
                </button>
              ))}
            </div>
            {e.typeHelp && <p class="editor-hint">{e.typeHelp}</p>}
          </fieldset>
          {e.transfer ? (
            <div class="editor-row">
              <div class="editor-field">
                <label for="tx-from">{e.transfer.fromLabel}</label>
                <select id="tx-from" data-field="fromAccount" value={draft.fromAccount} aria-describedby={described("fromAccount")} onChange={(ev) => set({ fromAccount: (ev.target as HTMLSelectElement).value, account: (ev.target as HTMLSelectElement).value })}>
                  {e.transfer.from.map((o) => (
                    <option value={o.value}>{o.label}</option>
                  ))}
                </select>
                {message("fromAccount")}
              </div>
              <div class="editor-field">
                <label for="tx-to">{e.transfer.toLabel}</label>
                <select id="tx-to" data-field="toAccount" value={draft.toAccount} aria-describedby={described("toAccount")} onChange={(ev) => set({ toAccount: (ev.target as HTMLSelectElement).value })}>
                  {e.transfer.to.map((o) => (
                    <option value={o.value}>{o.label}</option>
                  ))}
                </select>
                {message("toAccount")}
              </div>
            </div>
          ) : (
            <fieldset class="editor-field" data-field="account" tabIndex={-1}>
              <legend>{e.accountLabel}</legend>
              {accountGrid(e.accounts ?? [], (id) => move({ account: id }))}
              {(e.destinations?.length ?? 0) > 0 && accountGrid(e.destinations!, (id) => move({ account: id }))}
              {message("account")}
              <span data-field="toAccount" tabIndex={-1}>{message("toAccount")}</span>
            </fieldset>
          )}
          {e.hint && <p class="editor-hint">{e.hint}</p>}
          <div class="editor-row">
            <div class="editor-field">
              <label for="tx-profile">{e.profile.label}</label>
              <select id="tx-profile" value={draft.profile} onChange={(ev) => set({ profile: (ev.target as HTMLSelectElement).value })}>
                {e.profile.options.map((o) => (
                  <option value={o.value}>{o.label}</option>
                ))}
              </select>
            </div>
            {e.category && (
              <div class="editor-field">
                <label for="tx-category">{e.category.label}</label>
                <select id="tx-category" value={draft.category} onChange={(ev) => move({ category: (ev.target as HTMLSelectElement).value })}>
                  {e.category.options.map((o) => (
                    <option value={o.value}>{o.label}</option>
                  ))}
                </select>
              </div>
            )}
          </div>
          {e.categoryNote && <p class="editor-hint">{e.categoryNote}</p>}
          <label class="editor-check">
            <input type="checkbox" checked={draft.deductible} disabled={!e.deductible.enabled} onChange={(ev) => set({ deductible: (ev.target as HTMLInputElement).checked })} />
            {e.deductible.label}
          </label>
          {e.gst && (
            <label class="editor-check">
              <input type="checkbox" checked={draft.gstFree} onChange={(ev) => set({ gstFree: (ev.target as HTMLInputElement).checked })} />
              {e.gst}
            </label>
          )}
          <div class="editor-field">
            <label for="tx-date">{e.dateLabel}</label>
            <input id="tx-date" data-field="date" type="date" value={draft.date} disabled={e.locked} aria-describedby={described("date")} onInput={(ev) => set({ date: (ev.target as HTMLInputElement).value })} />
            {message("date")}
          </div>
          <div class="editor-field">
            <label for="tx-description">{e.description.label}</label>
            <input id="tx-description" data-field="description" type="text" placeholder={e.description.placeholder} value={draft.description} disabled={e.locked} aria-describedby={described("description")} onInput={(ev) => set({ description: (ev.target as HTMLInputElement).value })} />
            {e.description.hint && <p class="editor-hint">{e.description.hint}</p>}
            {message("description")}
          </div>
          <div class="editor-field">
            <label for="tx-notes">{e.notes.label}</label>
            <textarea id="tx-notes" placeholder={e.notes.placeholder} value={draft.notes} onInput={(ev) => set({ notes: (ev.target as HTMLTextAreaElement).value })} />
          </div>
          {e.link && (
            <div class="editor-link">
              {e.link.paired ? (
                <>
                  <p>{e.link.text}</p>
                  <button type="button" class="button" onClick={unlink}>
                    {e.link.action}
                  </button>
                </>
              ) : linking ? (
                <>
                  <p id="tx-link-text">{e.link.text}</p>
                  <select aria-describedby="tx-link-text" aria-label={e.link.placeholder} value="" onChange={(ev) => link((ev.target as HTMLSelectElement).value)}>
                    <option value="">{e.link.placeholder}</option>
                    {e.link.choices.map((o) => (
                      <option value={o.value}>{o.label}</option>
                    ))}
                  </select>
                  <button type="button" class="button" onClick={() => setLinking(false)}>
                    {e.link.cancel}
                  </button>
                </>
              ) : (
                <button type="button" class="button" onClick={() => setLinking(true)}>
                  {e.link.action}
                </button>
              )}
            </div>
          )}
          <div class="loans-dialog-actions editor-actions">
            {e.delete && (
              <button type="button" class="button editor-delete" onClick={remove}>
                {e.delete.label}
              </button>
            )}
            <button type="button" class="button" onClick={p.onClose}>
              {e.cancel}
            </button>
            {e.saveAnother && (
              <button type="button" class="button" onClick={() => save(true)} title={e.saveAnotherHint}>
                {e.saveAnother}
              </button>
            )}
            <button type="submit" class="button button-primary" title={e.saveHint}>
              {e.save}
            </button>
          </div>
        </form>
      </div>
    </div>
  );
}
