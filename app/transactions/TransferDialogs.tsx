// The shell's one place for the transfer dialogs: which is open (the review,
// with or without the ids of new rows, or the check), redrawn whenever the
// document changes.
import { useEffect, useState } from "preact/hooks";
import type { Persistence } from "../core/persistence";
import type { ShellServices } from "../core/view";
import { TransferCheck } from "./TransferCheck";
import { TransferReview } from "./TransferReview";

export type TransferDialog = { kind: "review"; newIds: string[] | null; opened: number } | { kind: "check"; opened: number };

export function TransferDialogs(props: { dialog: TransferDialog | null; store: Persistence; services: ShellServices; onClose(): void }) {
  const [, setVersion] = useState(props.store.status().version);
  useEffect(() => props.store.subscribe((s) => setVersion(s.version)), [props.store]);
  const d = props.dialog;
  if (!d) return null;
  if (d.kind === "check") return <TransferCheck key={d.opened} store={props.store} onClose={props.onClose} />;
  return <TransferReview key={d.opened} store={props.store} services={props.services} newIds={d.newIds} onClose={props.onClose} />;
}
