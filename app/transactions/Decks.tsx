// The three decks that empty "Unassigned": the merchant deck (a category per
// merchant), the profile deck and the account deck (one transaction a card).
// The engine composes every text and decides every rule (suggestions, keys,
// swipes, tallies); this module keeps the open deck, the drag in progress and
// the "Apply to" choice, and turns the user's actions into engine calls.
import { useEffect, useRef, useState } from "preact/hooks";
import { call, query } from "../core/engine";
import { navigate, openLayer } from "../core/navigation";
import type { Persistence } from "../core/persistence";
import type { ShellServices } from "../core/view";
import "./decks.css";

type Kind = "merchant" | "profile" | "account";
export type Deck = Record<string, unknown>;

export interface CategoryButton {
  name: string;
  emoji: string;
  key: string | null;
  suggested: boolean;
  chosen: boolean;
}
export interface CardRow {
  id: string;
  when: string;
  amount: string;
  description: string | null;
}
export interface End {
  mark: string;
  title: string;
  text: string;
  canGoBack: boolean;
  finishLabel?: string;
  listLink?: string | null;
}
export interface CommonView {
  title: string;
  closeTitle: string;
  progress: { value: number; max: number };
  heading: string;
  tally: string | null;
  finished: boolean;
  noSuggestionKey: string;
  noSuggestionSwipe: string;
  legend: string;
  backLabel: string;
  skipLabel: string;
  end: End | null;
}
export interface MerchantView extends CommonView {
  closeToast: string | null;
  undoLabel: string;
  doneLabel: string;
  card: {
    id: string;
    title: string;
    refund: boolean;
    countLine: string;
    rows: CardRow[];
    more: string | null;
    hint: string;
    suggestion: string | null;
    applyTo: { label: string; all: string; one: string; scope: string } | null;
    categories: CategoryButton[];
    canGoBack: boolean;
  } | null;
}
export interface Choice {
  value: string;
  label: string;
  color: string | null;
  key: string | null;
  suggested: boolean;
  chosen: boolean;
}
export interface TriageView extends CommonView {
  undoLabel: string;
  applyLabel: string;
  canApply: boolean;
  applyToast: string | null;
  toastUndo: string;
  newAccount?: { label: string; placeholder: string; add: string; cancel: string };
  choices: Choice[];
  card: {
    id: string;
    when: string;
    description: string;
    amount: string;
    category: string | null;
    hint: string;
    suggestion: string | null;
    decided: boolean;
    canGoBack: boolean;
  } | null;
}
export interface UnassignedEntry {
  title: string;
  badge: { count: string; accent: boolean } | null;
  number: number;
  opens: "account" | "profile" | "merchant" | "list";
}

// ---- The open deck, shared with the side bar ------------------------------
interface Open {
  kind: Kind;
  serial: number;
}
let open: Open | null = null;
let serial = 0;
const listeners = new Set<() => void>();
function publish() {
  for (const l of listeners) l();
}

export function unassignedEntry(): UnassignedEntry {
  return query("unassignedEntry", {});
}

export function openDeck(kind: Kind): void {
  open = { kind, serial: ++serial };
  publish();
}

// The side bar's "Unassigned": the deck for what waits, else the list.
export function openUnassigned(): void {
  const entry = unassignedEntry();
  if (entry.opens === "list") navigate("transactions", { profile: "Unassigned", year: "all" });
  else openDeck(entry.opens);
}

function closeDeck() {
  open = null;
  publish();
}

function isTouch(): boolean {
  return typeof matchMedia === "function" && matchMedia("(pointer: coarse)").matches;
}

function editableTarget(t: EventTarget | null): boolean {
  const el = t as HTMLElement | null;
  if (!el || !el.tagName) return false;
  if (el.tagName === "INPUT") return !["radio", "checkbox", "button", "submit", "reset"].includes((el as HTMLInputElement).type);
  return el.isContentEditable || el.tagName === "TEXTAREA" || el.tagName === "SELECT";
}

function keyAction(e: KeyboardEvent, kind: Kind, finished: boolean, choices: number) {
  // Enter on a focused button presses that button, nothing more.
  const el = e.target as HTMLElement | null;
  if (e.key === "Enter" && el?.closest?.("button, a, input")) return { action: null };
  return call<{ action: string | null; index?: number }>("deckKeyAction", {
    event: { key: e.key, editable: editableTarget(e.target), metaKey: e.metaKey, ctrlKey: e.ctrlKey, altKey: e.altKey },
    kind,
    finished,
    choices,
  });
}

// ---- Dragging a card: follows the pointer, tilts, commits on release -------
interface Drag {
  x: number;
  y: number;
  t: number;
  dx: number;
  dy: number;
  id: number;
}
function useSwipe(onSwipe: (dir: "left" | "right") => void) {
  const drag = useRef<Drag | null>(null);
  const [shown, setShown] = useState<{ dx: number; tilt: number; verdict: string | null } | null>(null);
  const handlers = {
    onPointerDown(e: PointerEvent) {
      if (e.button !== 0 || (e.target as HTMLElement).closest("button, input, label")) return;
      drag.current = { x: e.clientX, y: e.clientY, t: e.timeStamp, dx: 0, dy: 0, id: e.pointerId };
      (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
    },
    onPointerMove(e: PointerEvent) {
      const d = drag.current;
      if (!d || d.id !== e.pointerId) return;
      d.dx = e.clientX - d.x;
      d.dy = e.clientY - d.y;
      const v = call<{ tilt: number; verdict: string | null }>("dragVerdict", { dx: d.dx, dy: d.dy });
      setShown({ dx: d.dx, tilt: v.tilt, verdict: v.verdict });
    },
    onPointerUp(e: PointerEvent) {
      const d = drag.current;
      drag.current = null;
      setShown(null);
      if (!d || d.id !== e.pointerId) return;
      const dir = call<"left" | "right" | null>("swipeDirection", {
        dx: e.clientX - d.x,
        dy: e.clientY - d.y,
        ms: Math.max(0, e.timeStamp - d.t),
      });
      if (dir) onSwipe(dir);
    },
    onPointerCancel() {
      drag.current = null;
      setShown(null);
    },
  };
  const style = shown ? { transform: `translateX(${shown.dx}px) rotate(${shown.tilt}deg)` } : undefined;
  return { handlers, style, verdict: shown?.verdict ?? null };
}

// ---- The window around a deck ----------------------------------------------
function DeckWindow(p: {
  kind: Kind;
  view: CommonView;
  onClose: () => void;
  onKey: (e: KeyboardEvent) => void;
  children: preact.ComponentChildren;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const onKey = useRef(p.onKey);
  onKey.current = p.onKey;
  useEffect(() => {
    ref.current?.focus();
    // Keys reach the deck wherever the focus is: a choice that removes the
    // focused control leaves it on the page.
    const listen = (e: KeyboardEvent) => {
      if (!e.defaultPrevented) onKey.current(e);
    };
    window.addEventListener("keydown", listen);
    return () => window.removeEventListener("keydown", listen);
  }, []);
  const titleId = `deck-title-${p.kind}`;
  return (
    <div class="deck-layer">
      <div class="deck-scrim" onClick={p.onClose} aria-hidden="true" />
      <div
        ref={ref}
        class="deck"
        data-deck={p.kind}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
      >
        <div class="deck-head">
          <h2 id={titleId}>{p.view.title}</h2>
          <button type="button" class="icon-button deck-close" title={p.view.closeTitle} aria-label={p.view.closeTitle} onClick={p.onClose}>
            ×
          </button>
        </div>
        <progress class="deck-progress" value={p.view.progress.value} max={Math.max(1, p.view.progress.max)} aria-label={p.view.heading} />
        <div class="deck-status">
          <span class="deck-heading">{p.view.heading}</span>
          {p.view.tally && <span class="deck-tally">{p.view.tally}</span>}
        </div>
        {p.children}
      </div>
    </div>
  );
}

function EndScreen(p: { end: End; backLabel: string; finishLabel: string; onBack: () => void; onFinish: () => void; onList?: () => void }) {
  return (
    <div class="deck-end">
      <div class="deck-end-mark" aria-hidden="true">
        {p.end.mark}
      </div>
      <h3>{p.end.title}</h3>
      <p>{p.end.text}</p>
      <div class="deck-actions">
        {p.end.canGoBack && (
          <button type="button" class="button" onClick={p.onBack}>
            {p.backLabel}
          </button>
        )}
        <button type="button" class="button button-primary" onClick={p.onFinish}>
          {p.finishLabel}
        </button>
      </div>
      {p.end.listLink && p.onList && (
        <button type="button" class="link-button" onClick={p.onList}>
          {p.end.listLink}
        </button>
      )}
    </div>
  );
}

// ---- The merchant deck -------------------------------------------------------
function MerchantDeck(p: { store: Persistence; services: ShellServices; onClosed: () => void }) {
  const [deck, setDeck] = useState<Deck>(() => query("merchantDeckOpen", {}));
  const [scope, setScope] = useState<"all" | "one">("all");
  const [message, setMessage] = useState<string | null>(null);
  const pushedUndo = useRef(false);
  const closing = useRef<(() => void) | null>(null);
  const view = query("merchantDeckView", { deck, scope, touch: isTouch() });
  const viewRef = useRef(view);
  viewRef.current = view;

  const move = (next: Deck) => {
    if ((next as { index: number }).index !== (deck as { index: number }).index) setScope("all");
    setMessage(null);
    setDeck(next);
  };
  const choose = (category: string) => {
    const r = call<{ deck: Deck; ids: string[]; teach: boolean; key: string }>("chooseCategory", { deck, category, scope });
    if (r.ids.length === 0) return;
    // One undo puts the whole session back: the list and the memory as they
    // were before the first choice.
    if (!pushedUndo.current) {
      p.store.pushUndo(["merchantCategories"]);
      pushedUndo.current = true;
    }
    p.store.change("categoriseByMerchant", { ids: r.ids, category, teachKey: r.teach ? r.key : null });
    move(r.deck);
  };
  const accept = (by: "key" | "swipe") => {
    const s = view.card?.suggestion;
    if (s) choose(s);
    else setMessage(by === "key" ? view.noSuggestionKey : view.noSuggestionSwipe);
  };
  const skip = () => move(call<Deck>("skipCard", { deck }));
  const back = () => move(call<Deck>("backCard", { deck }));
  const close = () => closing.current?.();

  useEffect(() => {
    const release = openLayer(() => {
      closing.current = null;
      const v = viewRef.current;
      if (v.closeToast) p.services.toast(v.closeToast, { kind: "success", action: { label: v.undoLabel, onClick: () => p.store.undo() } });
      p.onClosed();
    });
    closing.current = () => {
      closing.current = null;
      release();
      const v = viewRef.current;
      if (v.closeToast) p.services.toast(v.closeToast, { kind: "success", action: { label: v.undoLabel, onClick: () => p.store.undo() } });
      p.onClosed();
    };
    return () => {
      if (closing.current) {
        closing.current = null;
        release();
      }
    };
  }, []);

  const swipe = useSwipe((dir) => (dir === "right" ? accept("swipe") : skip()));
  const onKey = (e: KeyboardEvent) => {
    const a = keyAction(e, "merchant", view.finished, view.card?.categories.length ?? 0);
    if (!a.action) return;
    e.preventDefault();
    if (a.action === "back") back();
    else if (a.action === "skip") skip();
    else if (a.action === "accept") accept("key");
    else if (a.action === "choose" && view.card) {
      const c = view.card.categories[a.index ?? -1];
      if (c) choose(c.name);
    }
  };

  const card = view.card;
  return (
    <DeckWindow kind="merchant" view={view} onClose={close} onKey={onKey}>
      {view.end ? (
        <EndScreen end={view.end} backLabel={view.backLabel} finishLabel={view.doneLabel} onBack={back} onFinish={close} />
      ) : (
        card && (
          <>
            <div class={`deck-card${swipe.verdict ? ` is-${swipe.verdict}` : ""}`} style={swipe.style} {...swipe.handlers}>
              <h3 class="deck-card-title">{card.title}</h3>
              <p class="deck-card-count">{card.countLine}</p>
              <ul class="deck-rows">
                {card.rows.map((r) => (
                  <li key={r.id}>
                    <span class="deck-row-when">{r.when}</span>
                    <span class="deck-row-amount">{r.amount}</span>
                    {r.description && <span class="deck-row-description">{r.description}</span>}
                  </li>
                ))}
              </ul>
              {card.more && <p class="deck-more">{card.more}</p>}
            </div>
            <p class="deck-hint">{card.hint}</p>
            {message && (
              <p class="deck-message" role="status">
                {message}
              </p>
            )}
            {card.applyTo && (
              <fieldset class="deck-scope">
                <legend>{card.applyTo.label}</legend>
                <label>
                  <input type="radio" name="deck-scope" checked={scope === "all"} onChange={() => setScope("all")} />
                  {card.applyTo.all}
                </label>
                <label>
                  <input type="radio" name="deck-scope" checked={scope === "one"} onChange={() => setScope("one")} />
                  {card.applyTo.one}
                </label>
              </fieldset>
            )}
            <div class="deck-choices">
              {card.categories.map((c) => (
                <button
                  key={c.name}
                  type="button"
                  class={`deck-choice${c.suggested ? " is-suggested" : ""}${c.chosen ? " is-chosen" : ""}`}
                  aria-pressed={c.chosen}
                  onClick={() => choose(c.name)}
                >
                  {c.key && <span class="deck-choice-key" aria-hidden="true">{c.key}</span>}
                  <span aria-hidden="true">{c.emoji}</span> {c.name}
                </button>
              ))}
            </div>
            <div class="deck-actions">
              <button type="button" class="button" onClick={back} disabled={!card.canGoBack}>
                {view.backLabel}
              </button>
              <button type="button" class="button" onClick={skip}>
                {view.skipLabel}
              </button>
            </div>
            <p class="deck-legend">{view.legend}</p>
          </>
        )
      )}
    </DeckWindow>
  );
}

// ---- The profile and account decks --------------------------------------------
function newAccountId(): string {
  const bytes = crypto.getRandomValues(new Uint32Array(1));
  return call<string>("newRecordId", { now: Date.now(), random: bytes[0] / 2 ** 32 });
}

function TriageDeck(p: { kind: "profile" | "account"; store: Persistence; services: ShellServices; onClosed: () => void }) {
  const [queue, setQueue] = useState<Deck>(() => query("triageDeckOpen", { kind: p.kind }));
  const [made, setMade] = useState<unknown[]>([]);
  const [message, setMessage] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const [name, setName] = useState("");
  const [nameError, setNameError] = useState<string | null>(null);
  const closing = useRef<((list?: boolean) => void) | null>(null);
  const view = query("triageDeckView", { kind: p.kind, queue, newAccounts: made, touch: isTouch(), offersList: true });
  const state = useRef({ queue, made, view });
  state.current = { queue, made, view };

  const move = (next: Deck) => {
    setMessage(null);
    setQueue(next);
  };
  const choose = (value: string | false) => move(call<Deck>("queueChoose", { queue, value }));
  const accept = (by: "key" | "swipe") => {
    const s = view.card?.suggestion;
    if (s) choose(s);
    else setMessage(by === "key" ? view.noSuggestionKey : view.noSuggestionSwipe);
  };
  const back = () => move(call<Deck>("queueBack", { queue }));
  const undoOne = () => move(call<Deck>("queueUndoCurrent", { queue }));

  // Applying: every way of closing keeps the decisions made.
  const finish = () => {
    const { queue: q, made: m, view: v } = state.current;
    if (!v.canApply) return;
    p.store.pushUndo();
    p.store.change("applyTriage", { kind: p.kind, queue: q, newAccounts: m });
    if (v.applyToast) p.services.toast(v.applyToast, { kind: "success", action: { label: v.toastUndo, onClick: () => p.store.undo() } });
  };
  useEffect(() => {
    const release = openLayer(() => {
      closing.current = null;
      finish();
      p.onClosed();
    });
    closing.current = (list?: boolean) => {
      closing.current = null;
      release();
      finish();
      p.onClosed();
      if (list) navigate("transactions", { profile: "Unassigned", year: "all" });
    };
    return () => {
      if (closing.current) {
        closing.current = null;
        release();
      }
    };
  }, []);
  const close = () => closing.current?.();

  const addAccount = () => {
    const r = query("triageNewAccount", { name, newAccounts: made, id: newAccountId() });
    if (r.error) {
      setNameError(r.error.message);
      return;
    }
    setMade(r.newAccounts ?? made);
    setAdding(false);
    setName("");
    setNameError(null);
    if (r.account) choose(r.account.id);
  };

  const swipe = useSwipe((dir) => (dir === "right" ? accept("swipe") : choose(false)));
  const onKey = (e: KeyboardEvent) => {
    const a = keyAction(e, p.kind, view.finished, view.choices.length);
    if (!a.action) return;
    e.preventDefault();
    e.stopPropagation();
    if (a.action === "apply") close();
    else if (a.action === "back") back();
    else if (a.action === "skip") choose(false);
    else if (a.action === "accept") accept("key");
    else if (a.action === "choose") {
      const c = view.choices[a.index ?? -1];
      if (c) choose(c.value);
    }
  };

  const card = view.card;
  return (
    <DeckWindow kind={p.kind} view={view} onClose={close} onKey={onKey}>
      {view.end ? (
        <EndScreen
          end={view.end}
          backLabel={view.backLabel}
          finishLabel={view.end.finishLabel ?? view.applyLabel}
          onBack={back}
          onFinish={close}
          onList={() => closing.current?.(true)}
        />
      ) : (
        card && (
          <>
            <div class={`deck-card${swipe.verdict ? ` is-${swipe.verdict}` : ""}`} style={swipe.style} {...swipe.handlers}>
              <p class="deck-row-when">{card.when}</p>
              <h3 class="deck-card-title">{card.description}</h3>
              <p class="deck-card-amount">{card.amount}</p>
              {card.category && <p class="deck-card-count">{card.category}</p>}
            </div>
            <p class="deck-hint">{card.hint}</p>
            {message && (
              <p class="deck-message" role="status">
                {message}
              </p>
            )}
            <div class="deck-choices">
              {view.choices.map((c) => (
                <button
                  key={c.value}
                  type="button"
                  class={`deck-choice${c.suggested ? " is-suggested" : ""}${c.chosen ? " is-chosen" : ""}`}
                  aria-pressed={c.chosen}
                  onClick={() => choose(c.value)}
                >
                  {c.key && <span class="deck-choice-key" aria-hidden="true">{c.key}</span>}
                  {c.color && <span class="deck-choice-dot" style={{ background: c.color }} aria-hidden="true" />}
                  {c.label}
                </button>
              ))}
              {view.newAccount && !adding && (
                <button type="button" class="deck-choice" onClick={() => setAdding(true)}>
                  {view.newAccount.label}
                </button>
              )}
            </div>
            {view.newAccount && adding && (
              <form
                class="deck-new-account"
                onSubmit={(e) => {
                  e.preventDefault();
                  addAccount();
                }}
              >
                <input
                  type="text"
                  value={name}
                  placeholder={view.newAccount.placeholder}
                  aria-label={view.newAccount.placeholder}
                  aria-invalid={nameError ? true : undefined}
                  onInput={(e) => setName((e.target as HTMLInputElement).value)}
                  ref={(el) => el?.focus()}
                />
                <button type="submit" class="button button-primary">
                  {view.newAccount.add}
                </button>
                <button
                  type="button"
                  class="button"
                  onClick={() => {
                    setAdding(false);
                    setNameError(null);
                  }}
                >
                  {view.newAccount.cancel}
                </button>
                {nameError && (
                  <p class="deck-message" role="alert">
                    {nameError}
                  </p>
                )}
              </form>
            )}
            <div class="deck-actions">
              <button type="button" class="button" onClick={back} disabled={!card.canGoBack}>
                {view.backLabel}
              </button>
              {card.decided && (
                <button type="button" class="button" onClick={undoOne}>
                  {view.undoLabel}
                </button>
              )}
              <button type="button" class="button" onClick={() => choose(false)}>
                {view.skipLabel}
              </button>
              <button type="button" class="button button-primary" onClick={close} disabled={!view.canApply}>
                {view.applyLabel}
              </button>
            </div>
            <p class="deck-legend">{view.legend}</p>
          </>
        )
      )}
    </DeckWindow>
  );
}

// ---- The side bar's entry and the deck host ------------------------------------
export function useUnassignedEntry(store: Persistence): UnassignedEntry | null {
  const [entry, setEntry] = useState<UnassignedEntry | null>(null);
  useEffect(() => {
    const update = () => {
      try {
        setEntry(unassignedEntry());
      } catch {
        setEntry(null);
      }
    };
    update();
    return store.subscribe(update);
  }, [store]);
  return entry;
}

export function DeckHost(p: { store: Persistence; services: ShellServices }) {
  const [current, setCurrent] = useState<Open | null>(open);
  useEffect(() => {
    const l = () => setCurrent(open);
    listeners.add(l);
    l();
    return () => void listeners.delete(l);
  }, []);
  if (!current) return null;
  const onClosed = () => closeDeck();
  if (current.kind === "merchant") return <MerchantDeck key={current.serial} store={p.store} services={p.services} onClosed={onClosed} />;
  return <TriageDeck key={current.serial} kind={current.kind} store={p.store} services={p.services} onClosed={onClosed} />;
}
