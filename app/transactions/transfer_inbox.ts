// Keeps the "transfer-check" inbox item while bank rows that call themselves
// transfers are waiting for an answer: after the load and after every change
// of the document, the engine says what the item reads (or that none is due).
import { query } from "../core/engine";
import { keepItem } from "../core/inbox";
import type { Persistence } from "../core/persistence";

export function watchTransferCheck(store: Persistence): () => void {
  let version = -1;
  const check = () => {
    const v = store.status().version;
    if (v === version) return;
    version = v;
    keepItem("transfer-check", query("transferCheckInboxItem", {}));
  };
  check();
  return store.subscribe(check);
}
