// A modal dialog: the platform's <dialog> shown modally (focus stays inside,
// the page behind is inert), taking part in Escape and the back action as an
// open layer. The content is the caller's.
import type { ComponentChildren } from "preact";
import { useEffect, useRef } from "preact/hooks";
import { openLayer } from "./navigation";

export function ModalDialog(props: {
  labelledBy: string;
  describedBy?: string;
  class?: string;
  onClose(): void;
  children: ComponentChildren;
}) {
  const ref = useRef<HTMLDialogElement>(null);
  const close = useRef(props.onClose);
  close.current = props.onClose;
  useEffect(() => {
    const d = ref.current;
    const before = document.activeElement as HTMLElement | null;
    if (d && !d.open) {
      try {
        d.showModal();
      } catch {
        d.setAttribute("open", "");
      }
    }
    const release = openLayer(() => close.current());
    return () => {
      release();
      before?.focus?.();
    };
  }, []);
  return (
    <dialog
      ref={ref}
      class={`modal${props.class ? ` ${props.class}` : ""}`}
      aria-labelledby={props.labelledBy}
      aria-describedby={props.describedBy}
      onKeyDown={(e) => {
        if (e.key !== "Escape") return;
        e.preventDefault();
        close.current();
      }}
      onCancel={(e) => {
        e.preventDefault();
        close.current();
      }}
    >
      {props.children}
    </dialog>
  );
}
