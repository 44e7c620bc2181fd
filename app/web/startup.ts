// The places where later parts of the application join the start-up and the
// frame: the reinstall check, loading the document, the tour's clean-up and
// onboarding, the inbox checks, and the actions the frame's buttons hand on.
import { loadWithRetry } from "../core/lazy_view";
import { navigate } from "../core/navigation";
import { load, persistence, type Persistence } from "../core/persistence";
import type { ShellServices } from "../core/view";
import { openUnassigned } from "../transactions/Decks";
import { dialogs } from "./Frame";

export interface LoadedDocument {
  store: Persistence;
  loadError: string | null;
}

export const startupHooks = {
  async reinstallCheck(_version: string | null): Promise<void> {},
  // The state store loads the document from the record store (or browser
  // storage without a host); a load that fails stops the application.
  async loadDocument(services: ShellServices): Promise<LoadedDocument> {
    const store = persistence();
    try {
      const { loadError } = await load(services);
      return { store, loadError };
    } catch (e) {
      return { store, loadError: e instanceof Error ? e.message : String(e) };
    }
  },
  async afterLoad(_store: Persistence): Promise<void> {},
  undo(store: Persistence): void {
    if (store.canUndo()) store.undo();
  },
  redo(store: Persistence): void {
    if (store.canRedo()) store.redo();
  },
  newTransaction(): void {},
  // The deck for what waits in "Unassigned", or the list when nothing does.
  openUnassigned(): void {
    openUnassigned();
  },
  // The release notes live in the inbox.
  openReleaseNotes(): void {
    navigate("inbox", { show: "releaseNotes" });
  },
  // The import dialog, loaded on first use; after an import whose rows may
  // pair as transfers it asks for the transfer review of the new rows.
  openCsvImport(): void {
    type ImportShell = typeof import("../import/import_shell");
    void loadWithRetry<ImportShell>(
      () => import("../import/import_shell"),
      (m): m is ImportShell => !!m && typeof (m as ImportShell).openImportDialog === "function",
    ).then((m) => m.openImportDialog((ids) => startupHooks.openTransferReview(ids)));
  },
  openImportReview(_rows: unknown[]): void {},
  // The transfer review of the given new rows, in the frame.
  openTransferReview(newIds: string[]): void {
    dialogs()?.openTransferReview(newIds);
  },
};
