// The keyboard shortcuts: the engine decides what a key press means from the
// key, its modifiers, the platform and where the focus is; this module reads
// the event and acts.
import { call } from "./engine";
import { navigate, navState } from "./navigation";

export interface ShortcutHandlers {
  undo(): void;
  redo(): void;
  newTransaction(): void;
  // The transaction editor handles "save and start another" itself.
  saveAndNew?(): boolean;
}

let mac: boolean | null = null;
function isMac(): boolean {
  if (mac === null) {
    mac = call<{ mac: boolean }>("shellDevice", {
      platform: navigator.platform ?? "",
      userAgent: navigator.userAgent ?? "",
    }).mac;
  }
  return mac;
}

function isEditable(el: Element | null): boolean {
  if (!el) return false;
  if (el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement) return true;
  if (el instanceof HTMLInputElement) {
    return !["button", "checkbox", "radio", "submit", "reset", "range", "color", "file", "image"].includes(el.type);
  }
  if ((el as HTMLElement).isContentEditable) return true;
  const role = el.getAttribute("role");
  return role === "textbox" || role === "listbox" || role === "combobox" || role === "searchbox";
}

// A dialog, modal box or the passcode screen: while one shows, no shortcut acts.
export function modalOpen(): boolean {
  return !!document.querySelector('dialog[open], [aria-modal="true"], [data-passcode-screen]');
}

export function installShortcuts(handlers: ShortcutHandlers): () => void {
  const onKey = (e: KeyboardEvent) => {
    if (e.defaultPrevented || e.isComposing) return;
    const answer = call<{ action: string | null; section?: string }>("shellShortcut", {
      key: e.key,
      code: e.code,
      ctrlKey: e.ctrlKey,
      metaKey: e.metaKey,
      shiftKey: e.shiftKey,
      altKey: e.altKey,
      mac: isMac(),
      editable: isEditable(document.activeElement),
      blocked: modalOpen(),
      section: navState().section,
    });
    switch (answer.action) {
      case "nextSection":
      case "previousSection":
        navigate(answer.section!, null);
        break;
      case "newTransaction":
        handlers.newTransaction();
        break;
      case "undo":
        handlers.undo();
        break;
      case "redo":
        handlers.redo();
        break;
      case "saveAndNew":
        if (!handlers.saveAndNew?.()) return;
        break;
      default:
        return;
    }
    e.preventDefault();
    e.stopPropagation();
  };
  window.addEventListener("keydown", onKey, true);
  return () => window.removeEventListener("keydown", onKey, true);
}
