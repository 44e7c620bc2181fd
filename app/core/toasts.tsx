// The toast: one visible at a time; the engine's plan says whether a new one
// shows, replaces the visible one or waits, how long it lives and how it is
// announced. This module keeps the queue, the timers and the DOM.
import { useEffect, useRef, useState } from "preact/hooks";
import { call } from "./engine";

export type ToastKind = "info" | "success" | "error";
export interface ToastAction {
  label: string;
  onClick: () => void;
}
export interface ToastOptions {
  kind?: string;
  detail?: string;
  action?: ToastAction;
}

interface Plan {
  kind: ToastKind;
  arrival: "show" | "replace" | "queue";
  lifetimeMs: number | null;
  icon: "tick" | "alert" | null;
  live: "assertive" | "polite";
  fadeMs: number;
  fadeGraceMs: number;
  dismissLabel: string;
}

interface Toast {
  id: number;
  message: string;
  detail?: string;
  action?: ToastAction;
  plan: Plan;
}

interface Shown {
  toast: Toast;
  leaving: boolean;
}

let nextId = 1;
let visible: Toast | null = null;
let leaving: Toast | null = null;
const queue: Toast[] = [];
let remaining = 0;
let startedAt = 0;
let timer: ReturnType<typeof setTimeout> | null = null;
let fadeTimer: ReturnType<typeof setTimeout> | null = null;
let hovered = false;
let focused = false;
const listeners = new Set<(s: Shown | null) => void>();

function publish(): void {
  const shown = visible ? { toast: visible, leaving: false } : leaving ? { toast: leaving, leaving: true } : null;
  for (const l of listeners) l(shown);
}

function clearTimer(): void {
  if (timer !== null) clearTimeout(timer);
  timer = null;
}

function startCountdown(): void {
  clearTimer();
  if (!visible || visible.plan.lifetimeMs === null || hovered || focused) return;
  startedAt = Date.now();
  const id = visible.id;
  timer = setTimeout(() => dismissToast(id), remaining);
}

function pauseCountdown(): void {
  if (timer === null) return;
  clearTimer();
  remaining = Math.max(0, remaining - (Date.now() - startedAt));
}

function present(t: Toast): void {
  if (fadeTimer !== null) clearTimeout(fadeTimer);
  fadeTimer = null;
  leaving = null;
  visible = t;
  hovered = false;
  focused = false;
  remaining = t.plan.lifetimeMs ?? 0;
  startCountdown();
  publish();
}

function finishFade(): void {
  fadeTimer = null;
  leaving = null;
  if (!visible && queue.length) {
    present(queue.shift()!);
    return;
  }
  publish();
}

function dismissToast(id: number): void {
  const queued = queue.findIndex((t) => t.id === id);
  if (queued >= 0) {
    queue.splice(queued, 1);
    return;
  }
  if (!visible || visible.id !== id) return;
  clearTimer();
  leaving = visible;
  visible = null;
  publish();
  // The fade's own end event is not relied on: a short grace past its length
  // counts it as finished.
  fadeTimer = setTimeout(finishFade, leaving.plan.fadeMs + leaving.plan.fadeGraceMs);
}

// Shows a toast; answers a function that dismisses it (or takes it out of the
// queue).
export function toast(message: string, options: ToastOptions = {}): () => void {
  const plan = call<Plan>("toastPlan", {
    kind: typeof options.kind === "string" ? options.kind : "info",
    visible: visible ? visible.plan.kind : null,
    hasAction: !!options.action,
  });
  const t: Toast = { id: nextId++, message: String(message), detail: options.detail, action: options.action, plan };
  if (plan.arrival === "queue") queue.push(t);
  else present(t);
  return () => dismissToast(t.id);
}

function setHover(on: boolean): void {
  hovered = on;
  if (on || focused) pauseCountdown();
  else startCountdown();
}
function setFocus(on: boolean): void {
  focused = on;
  if (on || hovered) pauseCountdown();
  else startCountdown();
}

function Icon({ kind }: { kind: "tick" | "alert" }) {
  return kind === "tick" ? (
    <svg class="toast-icon" viewBox="0 0 20 20" aria-hidden="true">
      <circle cx="10" cy="10" r="9" />
      <path d="M5.8 10.4l2.8 2.8 5.6-6" fill="none" />
    </svg>
  ) : (
    <svg class="toast-icon" viewBox="0 0 20 20" aria-hidden="true">
      <path d="M10 1.8l8.6 15.4H1.4z" />
      <path d="M10 7.5v4.6M10 14.6v.2" fill="none" />
    </svg>
  );
}

// The toast region. Both live regions stay in the page so that a newly shown
// toast is announced: errors assertively, the others politely.
export function ToastHost() {
  const [shown, setShown] = useState<Shown | null>(null);
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    listeners.add(setShown);
    publish();
    return () => void listeners.delete(setShown);
  }, []);
  const t = shown?.toast;
  const body = (live: "assertive" | "polite") =>
    t && t.plan.live === live ? (
      <div
        ref={ref}
        key={t.id}
        class={`toast toast-${t.plan.kind}${shown!.leaving ? " toast-leaving" : ""}`}
        style={{ "--toast-fade": `${t.plan.fadeMs}ms` }}
        data-toast-id={t.id}
        onPointerEnter={(e) => e.pointerType !== "touch" && setHover(true)}
        onPointerLeave={() => hovered && setHover(false)}
        onFocusIn={() => setFocus(true)}
        onFocusOut={(e) => {
          const to = e.relatedTarget as Node | null;
          if (!to || !(e.currentTarget as HTMLElement).contains(to)) setFocus(false);
        }}
      >
        {t.plan.icon && <Icon kind={t.plan.icon} />}
        <div class="toast-text">
          <div class="toast-message">{t.message}</div>
          {t.detail && <div class="toast-detail">{t.detail}</div>}
        </div>
        {t.action && (
          <button
            type="button"
            class="toast-action"
            onClick={() => {
              const act = t.action!;
              dismissToast(t.id);
              act.onClick();
            }}
          >
            {t.action.label}
          </button>
        )}
        <button type="button" class="toast-close" aria-label={t.plan.dismissLabel} onClick={() => dismissToast(t.id)}>
          ×
        </button>
      </div>
    ) : null;
  return (
    <div class="toast-region">
      <div role="alert" aria-live="assertive" aria-atomic="true">
        {body("assertive")}
      </div>
      <div role="status" aria-live="polite" aria-atomic="true">
        {body("polite")}
      </div>
    </div>
  );
}
