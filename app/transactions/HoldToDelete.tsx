// The delete button: held for 700 ms it deletes; from 150 ms a ring fills over
// the rest; a short click (or the keyboard) asks first.
import { useEffect, useRef, useState } from "preact/hooks";

const RING_MS = 150;
const DELETE_MS = 700;

export function HoldToDelete(p: { title: string; question: string; onDelete(): void }) {
  const [ring, setRing] = useState(false);
  const timers = useRef<number[]>([]);
  const started = useRef(0);
  const done = useRef(false);
  const clear = () => {
    timers.current.forEach((t) => clearTimeout(t));
    timers.current = [];
    setRing(false);
  };
  useEffect(() => clear, []);
  const down = (e: PointerEvent) => {
    if (e.button !== 0) return;
    done.current = false;
    started.current = performance.now();
    timers.current = [
      window.setTimeout(() => setRing(true), RING_MS),
      window.setTimeout(() => {
        done.current = true;
        clear();
        p.onDelete();
      }, DELETE_MS),
    ];
  };
  const up = () => {
    if (done.current || !started.current) return;
    const held = performance.now() - started.current;
    started.current = 0;
    clear();
    if (held < RING_MS && window.confirm(p.question)) p.onDelete();
  };
  return (
    <button
      type="button"
      class={`ledger-icon ledger-delete${ring ? " is-holding" : ""}`}
      title={p.title}
      aria-label={p.title}
      style={{ "--hold-ms": `${DELETE_MS - RING_MS}ms` }}
      onPointerDown={down}
      onPointerUp={up}
      onPointerLeave={() => {
        started.current = 0;
        clear();
      }}
      onClick={(e) => {
        // Pointer clicks are handled by the hold; Enter and Space ask.
        if (e.detail === 0 && window.confirm(p.question)) p.onDelete();
      }}
    >
      <span aria-hidden="true">✕</span>
      {ring && (
        // Drawn only while held (every row has the button; a ring each would
        // cost every scroll step); it fills by its own animation.
        <svg class="ledger-ring" viewBox="0 0 20 20" aria-hidden="true">
          <circle cx="10" cy="10" r="8" transform="rotate(-90 10 10)" />
        </svg>
      )}
    </button>
  );
}
