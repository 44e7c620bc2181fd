// The Transactions view: renders the engine's transactionsView model (only the
// items near the visible area), keeps the view state across navigation, and
// turns actions into state-store changes with undo.
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { call, query } from "../core/engine";
import { openLayer } from "../core/navigation";
import type { ViewProps } from "../core/view";
import { writePref } from "../core/device_prefs";
import { TransactionEditor } from "./TransactionEditor";
import { HoldToDelete } from "./HoldToDelete";
import { openDeck } from "./Decks";
import { useStoreUpdates } from "../core/view_hooks";

// The view state, kept in memory while the program runs.
interface LedgerState {
  search: string;
  fy: string | null; // null: the current financial year
  month: string;
  account: string;
  category: string;
  profile: string;
  type: string;
  filtersOpen: boolean;
}
const viewState: LedgerState = {
  search: "",
  fy: null,
  month: "",
  account: "",
  category: "",
  profile: "",
  type: "",
  filtersOpen: false,
};

const ALL_ROWS = 200;
const BLOCK = 10;
const DEFAULT_ROW = 38;

function today(): string {
  return call("todayLocal", { now: Date.now() });
}
function isApple(): boolean {
  return /Mac|iPhone|iPad/.test(navigator.platform || navigator.userAgent);
}
// Minutes east of UTC on the row's day and time, from the page's own clock.
function offsetAt(date: string, time: string | undefined): number | null {
  const d = new Date(`${date}T${time && /^\d\d:\d\d$/.test(time) ? time : "12:00"}:00`);
  return Number.isNaN(d.getTime()) ? null : -d.getTimezoneOffset();
}

function scrollParent(el: HTMLElement | null): HTMLElement | Window {
  for (let p = el?.parentElement; p; p = p.parentElement) {
    const s = getComputedStyle(p).overflowY;
    if ((s === "auto" || s === "scroll") && p.scrollHeight > p.clientHeight) return p;
  }
  return window;
}

export default function TransactionsView(props: ViewProps) {
  const [st, setSt] = useState<LedgerState>({ ...viewState });
  const [typed, setTyped] = useState(viewState.search);
  const [ids, setIds] = useState<string[] | null>(null);
  const [merchantKey, setMerchantKey] = useState("");
  const [open, setOpen] = useState("");
  const [range, setRange] = useState<[number, number]>([0, ALL_ROWS + 50]);
  const [rowHeight, setRowHeight] = useState(DEFAULT_ROW);
  const [format, setFormat] = useState<string>(() => call("readDateFormat", {}));
  const [editing, setEditing] = useState<{ id: string } | null>(null);
  const table = useRef<HTMLTableElement>(null);
  const opener = useRef<HTMLElement | null>(null);
  const closeLayer = useRef<(() => void) | null>(null);
  const frame = useRef(0);

  useStoreUpdates(props.store);

  const update = (patch: Partial<LedgerState>) => {
    Object.assign(viewState, patch);
    setSt({ ...viewState });
  };
  // The search applies a moment after typing.
  useEffect(() => {
    if (typed === st.search) return;
    const t = setTimeout(() => update({ search: typed }), 120);
    return () => clearTimeout(t);
  }, [typed]);

  // Parameters other views pass.
  useEffect(() => {
    const p = (props.params ?? {}) as Record<string, unknown>;
    const patch: Partial<LedgerState> = {};
    for (const k of ["profile", "account", "category", "type", "month"] as const)
      if (typeof p[k] === "string") patch[k] = p[k] as string;
    if (typeof p.fy === "string" || typeof p.fy === "number") patch.fy = String(p.fy);
    // The deck's way of asking for all time.
    if (p.year === "all") patch.fy = "";
    if (typeof p.search === "string") {
      patch.search = p.search;
      setTyped(p.search);
    }
    if (Object.keys(patch).length) update(patch);
    setMerchantKey(typeof p.merchantKey === "string" ? p.merchantKey : "");
    setIds(Array.isArray(p.ids) ? (p.ids as unknown[]).filter((x): x is string => typeof x === "string") : null);
    if (p.new) openEditor("");
  }, [props.navCounter]);
  useEffect(() => () => closeLayer.current?.(), []);

  const args = {
    today: today(),
    search: st.search,
    fy: st.fy,
    month: st.month,
    account: st.account,
    category: st.category,
    profile: st.profile,
    type: st.type,
    merchantKey,
    ids,
    from: range[0],
    to: range[1],
    open,
    openOffset: null as number | null,
    format,
    apple: isApple(),
    canImport: true,
  };
  let m = query("transactionsView", args);
  if (open) {
    const row = [...m.items, ...m.pinned].find((i): i is LedgerRow => i.kind === "row" && i.id === open);
    if (row?.when) m = query("transactionsView", { ...args, openOffset: offsetAt(row.when.date, row.when.time) });
  }
  const windowed = m.itemCount > ALL_ROWS;

  // Cleared filters the engine found stale are forgotten.
  useEffect(() => {
    const s = m.state;
    const patch: Partial<LedgerState> = {};
    for (const k of ["month", "account", "category", "profile", "type"] as const) if (st[k] !== s[k]) patch[k] = s[k];
    if (Object.keys(patch).length) update(patch);
  }, [m.state.account, m.state.category, m.state.profile, m.state.month, m.state.type]);

  // The drawn range: one screen above and below the visible part, in blocks
  // of 10, worked out at most once a frame.
  const measure = () => {
    frame.current = 0;
    const el = table.current;
    if (!el) return;
    const body = el.tBodies[0];
    const sample = body?.querySelector<HTMLElement>("tr.ledger-row");
    const h = sample ? sample.getBoundingClientRect().height : DEFAULT_ROW;
    if (h > 0 && Math.abs(h - rowHeight) > 0.5) setRowHeight(h);
    const top = body ? body.getBoundingClientRect().top : 0;
    const screen = window.innerHeight;
    const first = Math.max(0, Math.floor(-top / (h || DEFAULT_ROW)));
    const perScreen = Math.ceil(screen / (h || DEFAULT_ROW));
    const from = Math.max(0, Math.floor((first - perScreen) / BLOCK) * BLOCK);
    // Always as many items (a block more than three screens), so that a row
    // leaving the range hands its elements to the one coming in.
    const to = from + (Math.ceil((3 * perScreen) / BLOCK) + 1) * BLOCK;
    setRange((r) => (r[0] === from && r[1] === to ? r : [from, to]));
  };
  const schedule = () => {
    if (!frame.current) frame.current = requestAnimationFrame(measure);
  };
  useLayoutEffect(() => {
    if (!windowed) {
      if (range[0] !== 0 || range[1] < m.itemCount) setRange([0, Math.max(m.itemCount, ALL_ROWS + 50)]);
      return;
    }
    const target = scrollParent(table.current);
    target.addEventListener("scroll", schedule, { passive: true });
    window.addEventListener("resize", schedule);
    schedule();
    return () => {
      target.removeEventListener("scroll", schedule);
      window.removeEventListener("resize", schedule);
      if (frame.current) cancelAnimationFrame(frame.current);
      frame.current = 0;
    };
  }, [windowed, m.itemCount]);

  function closeEditor() {
    const release = closeLayer.current;
    closeLayer.current = null;
    setEditing(null);
    release?.();
    const back = opener.current;
    opener.current = null;
    if (back?.isConnected) requestAnimationFrame(() => back.focus());
  }
  function openEditor(id: string) {
    opener.current = document.activeElement as HTMLElement | null;
    setEditing({ id });
    closeLayer.current?.();
    closeLayer.current = openLayer(() => {
      closeLayer.current = null;
      setEditing(null);
    });
  }

  const clearFilters = () => {
    setTyped("");
    update({ search: "", fy: null, month: "", account: "", category: "", profile: "", type: "" });
    setIds(null);
    setMerchantKey("");
  };
  const undo = () => props.store.canUndo() && props.store.undo();
  const redo = () => props.store.canRedo() && props.store.redo();
  const remove = (id: string, paired: boolean) => {
    props.store.pushUndo();
    props.store.change("deleteTransaction", { id });
    if (open === id) setOpen("");
    props.services.toast(paired ? m.labels.deletedPaired : m.labels.deleted, {
      kind: "success",
      action: { label: m.labels.undoAction, onClick: undo },
    });
  };
  const assignProfile = (id: string, profile: string) => {
    props.store.pushUndo();
    props.store.change("assignProfile", { ids: [id], profile });
  };
  const cycleDate = () => {
    const id = call("saveDateFormat", { id: m.dateButton.next });
    writePref("tolvar_date_format", id);
    setFormat(id);
  };

  // The items to draw, with spacers standing in for the rest. Items of the
  // range are keyed by their place modulo the range's size: scrolling moves
  // the range, and each item coming in takes over the elements of the one
  // that left (its texts patched) instead of new elements being made and laid
  // out; items staying in the range keep theirs. Pinned items keep their own.
  const slots = Math.max(1, range[1] - range[0]);
  const pinned = new Set(m.pinned.map((p) => p.item));
  const keyOf = (item: number, kind: string) => (pinned.has(item) ? `p${kind}${item}` : `${kind}${item % slots}`);
  const drawn = [...m.pinned, ...m.items].sort((a, b) => a.item - b.item);
  const body: preact.JSX.Element[] = [];
  let next = 0;
  const spacer = (n: number, key: string) =>
    n > 0 && body.push(<tr class="ledger-spacer" key={key} aria-hidden="true" style={{ height: `${n * rowHeight}px` }} />);
  for (const it of drawn) {
    if (it.item < next) continue;
    spacer(it.item - next, `s${it.item}`);
    if (it.kind === "month") {
      body.push(
        <tr class="ledger-month" key={keyOf(it.item, "m")}>
          <th scope="rowgroup" colSpan={8}>
            {it.label}
          </th>
        </tr>,
      );
    } else {
      body.push(
        <Row
          key={keyOf(it.item, "r")}
          row={it}
          labels={m.labels}
          onToggle={() => setOpen((o) => (o === it.id ? "" : it.id))}
          onEdit={() => openEditor(it.id)}
          onDelete={() => remove(it.id, it.paired)}
          onAssign={(p) => assignProfile(it.id, p)}
        />,
      );
      if (it.open && it.detail) body.push(<Detail key={`d${it.id}`} row={it} labels={m.labels} onEdit={() => openEditor(it.id)} onDelete={() => remove(it.id, it.paired)} />);
    }
    next = it.item + 1;
  }
  spacer(m.itemCount - next, "s-end");

  return (
    <section class="view ledger-view" aria-labelledby="view-title-transactions">
      <header class="view-header">
        <div>
          <h1 class="view-title" id="view-title-transactions">
            {m.title}
          </h1>
          <p class="view-subtitle">{m.subtitle}</p>
        </div>
        <div class="ledger-actions">
          <button type="button" class="button" disabled={!props.store.canUndo()} onClick={undo}>
            {m.undo}
          </button>
          <button type="button" class="button" disabled={!props.store.canRedo()} onClick={redo}>
            {m.redo}
          </button>
          {m.importStatement && (
            <button type="button" class="button" onClick={() => props.openCsvImport()}>
              {m.importStatement}
            </button>
          )}
          <button type="button" class="button" onClick={() => props.openTransferReview(null)}>
            {m.findTransfers}
          </button>
          <button type="button" class="button button-primary ledger-add" onClick={() => openEditor("")} aria-keyshortcuts={isApple() ? "Meta+Enter" : "Control+Enter"}>
            {m.add} <span class="ledger-hint">{m.addHint}</span>
          </button>
        </div>
      </header>
      <div class="ledger-filterbar">
        <input
          type="search"
          class="ledger-search"
          aria-label={m.searchLabel}
          placeholder={m.searchPlaceholder}
          value={typed}
          onInput={(e) => setTyped((e.target as HTMLInputElement).value)}
        />
        <button
          type="button"
          class="button ledger-filters-toggle"
          aria-expanded={st.filtersOpen}
          aria-controls="ledger-filters"
          onClick={() => update({ filtersOpen: !st.filtersOpen })}
        >
          {m.filters}
          {m.filterCount > 0 && <span class="ledger-badge">{m.filterCount}</span>}
        </button>
      </div>
      {st.filtersOpen && (
        <div class="ledger-filters" id="ledger-filters">
          {m.selects.map((s) => (
            <label class="ledger-select">
              <span>{s.label}</span>
              <select
                value={s.value}
                onChange={(e) => {
                  const v = (e.target as HTMLSelectElement).value;
                  update(s.key === "fy" ? { fy: v, month: "" } : { [s.key]: v });
                }}
              >
                {s.options.map((o) => (
                  <option value={o.value}>{o.label}</option>
                ))}
              </select>
            </label>
          ))}
        </div>
      )}
      {m.banners.map((b) => (
        <div class="ledger-banner" role="status">
          <span>{b.text}</span>
          <button type="button" class="button" onClick={() => (b.kind === "categorise" ? openDeck("merchant") : setIds(null))}>
            {b.action}
          </button>
        </div>
      ))}
      <div class="ledger-totals" role="group" aria-label={m.totals.label}>
        <span class="ledger-totals-label">{m.totals.label}</span>
        <span>
          {m.totals.inLabel} <strong class="ledger-in">{m.totals.in}</strong>
        </span>
        <span>
          {m.totals.outLabel} <strong>{m.totals.out}</strong>
        </span>
        <span>
          {m.totals.netLabel} <strong>{m.totals.net}</strong>
        </span>
      </div>
      {m.outside && (
        <p class="ledger-outside">
          {m.outside.text}{" "}
          <button type="button" class="button" onClick={() => update({ fy: "", month: "" })}>
            {m.outside.action}
          </button>
        </p>
      )}
      {m.empty ? (
        <div class="ledger-empty">
          <p>{m.empty.text}</p>
          {m.empty.actions.map((a) => (
            <button
              type="button"
              class="button"
              onClick={() => (a.id === "clear" ? clearFilters() : a.id === "add" ? openEditor("") : props.openCsvImport())}
            >
              {a.label}
            </button>
          ))}
        </div>
      ) : (
        <table class="ledger-table" ref={table}>
          <thead>
            <tr>
              <th scope="col">
                <button type="button" class="ledger-date-button" title={m.dateButton.title} aria-label={m.dateButton.title} onClick={cycleDate}>
                  {m.dateButton.label}
                </button>
              </th>
              {m.columns.map((c) => (
                <th scope="col">{c}</th>
              ))}
              <th scope="col"><span class="visually-hidden">{m.labels.receipt}</span></th>
              <th scope="col"><span class="visually-hidden">{m.labels.edit}</span></th>
            </tr>
          </thead>
          <tbody>{body}</tbody>
        </table>
      )}
      {editing && (
        <TransactionEditor
          id={editing.id}
          store={props.store}
          services={props.services}
          apple={isApple()}
          onClose={closeEditor}
          onUndo={undo}
        />
      )}
    </section>
  );
}

function Row(p: {
  row: LedgerRow;
  labels: LedgerViewModel["labels"];
  onToggle(): void;
  onEdit(): void;
  onDelete(): void;
  onAssign(profile: string): void;
}) {
  const r = p.row;
  return (
    <tr class={`ledger-row${r.open ? " is-open" : ""}`} onClick={(e) => !(e.target as HTMLElement).closest("button, select") && p.onToggle()}>
      <td class="ledger-date">
        <span class="ledger-date-long">{r.date}</span>
        <span class="ledger-date-short" aria-hidden="true">{r.dateShort}</span>
      </td>
      <td class="ledger-desc">
        <button type="button" class="ledger-toggle" aria-expanded={r.open} onClick={p.onToggle}>
          {r.name}
        </button>
        {r.tags.map((t) => (
          <span class={`ledger-tag is-${t.kind}`} title={t.title}>
            {t.text}
          </span>
        ))}
      </td>
      <td>
        {r.account && (
          <span class="ledger-bubble" title={r.account.title} style={{ "--bubble": r.account.color || undefined }}>
            {r.account.code}
            <span class="visually-hidden"> {r.account.title}</span>
          </span>
        )}
      </td>
      <td>
        {r.category && (
          <span class="ledger-pill" style={{ "--pill": r.category.color || undefined }}>
            {r.category.emoji} {r.category.name}
          </span>
        )}
      </td>
      <td>
        {r.profile.unassigned ? (
          <select class="ledger-profile-menu" aria-label={p.labels.assignProfile} value="" onChange={(e) => p.onAssign((e.target as HTMLSelectElement).value)}>
            <option value="">{r.profile.name}</option>
            {p.labels.profiles.map((x) => (
              <option value={x}>{x}</option>
            ))}
          </select>
        ) : (
          <span class="ledger-pill">{r.profile.name}</span>
        )}
      </td>
      <td class={`ledger-amount is-${r.amount.kind}`}>{r.amount.text}</td>
      <td>{r.receipt ? <span title={p.labels.receipt}>🧾</span> : <span aria-hidden="true">{p.labels.noReceipt}</span>}</td>
      <td class="ledger-row-actions">
        <button type="button" class="ledger-icon" aria-label={r.editLabel} title={p.labels.edit} onClick={p.onEdit}>
          ✎
        </button>
        {r.canDelete ? (
          // Its own per transaction: a hold under way stays with its row.
          <HoldToDelete key={r.id} title={p.labels.deleteTitle} question={p.labels.deleteQuestion} onDelete={p.onDelete} />
        ) : (
          <span class="ledger-lock" title={p.labels.lockTitle} role="img" aria-label={p.labels.lockTitle}>
            🔒
          </span>
        )}
      </td>
    </tr>
  );
}

function Detail(p: { row: LedgerRow; labels: LedgerViewModel["labels"]; onEdit(): void; onDelete(): void }) {
  const d = p.row.detail!;
  return (
    <tr class="ledger-detail">
      <td colSpan={8}>
        <dl class="ledger-detail-lines">
          {d.lines.map((l) => (
            <div>
              <dt>{l.label}</dt>
              <dd title={l.title}>{l.value}</dd>
            </div>
          ))}
        </dl>
        <div class="ledger-detail-actions">
          <button type="button" class="button" onClick={p.onEdit}>
            {p.labels.edit}
          </button>
          {d.lockNote ? (
            <span class="ledger-lock-note">{d.lockNote}</span>
          ) : (
            <HoldToDelete title={p.labels.deleteTitle} question={p.labels.deleteQuestion} onDelete={p.onDelete} />
          )}
        </div>
      </td>
    </tr>
  );
}
