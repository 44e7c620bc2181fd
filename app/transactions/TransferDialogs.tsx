// The shell's one place for the transfer dialogs: which is open (the review,
// with or without the ids of new rows, or the check), redrawn whenever the
// document changes.
import type { Persistence } from "../core/persistence";
import type { ShellServices } from "../core/view";
import { TransferCheck } from "./TransferCheck";
import { TransferReview } from "./TransferReview";
import { useStoreVersion } from "../core/view_hooks";

export type TransferDialog = { kind: "review"; newIds: string[] | null; opened: number } | { kind: "check"; opened: number };

export function TransferDialogs(props: { dialog: TransferDialog | null; store: Persistence; services: ShellServices; onClose(): void }) {
  useStoreVersion(props.store);
  const d = props.dialog;
  if (!d) return null;
  if (d.kind === "check") return <TransferCheck key={d.opened} store={props.store} onClose={props.onClose} />;
  return <TransferReview key={d.opened} store={props.store} services={props.services} newIds={d.newIds} onClose={props.onClose} />;
}
