// Opens the import dialog over the frame (the shell's openCsvImport), as its
// own layer: Escape and the back action close it like any other.
import { render } from "preact";
import { openLayer } from "../core/navigation";
import { persistence } from "../core/persistence";
import { toast } from "../core/toasts";
import { ImportDialog } from "./ImportDialog";

function localToday(): string {
  const d = new Date();
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

let host: HTMLElement | null = null;

export function openImportDialog(onReviewTransfers: (newIds: string[]) => void): void {
  if (host) return;
  const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  const el = document.createElement("div");
  el.className = "import-layer";
  document.body.appendChild(el);
  host = el;
  let closeLayer = () => {};
  const close = () => {
    if (host !== el) return;
    host = null;
    closeLayer();
    render(null, el);
    el.remove();
    opener?.focus();
  };
  closeLayer = openLayer(close);
  render(
    <ImportDialog
      store={persistence()}
      today={localToday}
      toast={(message, options) => void toast(message, options)}
      onClose={close}
      onReviewTransfers={onReviewTransfers}
    />,
    el,
  );
}
