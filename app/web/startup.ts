// The places where later parts of the application join the start-up and the
// frame: the reinstall check, loading the document, the tour's clean-up and
// onboarding, the inbox checks, and the actions the frame's buttons hand on.
import { navigate } from "../core/navigation";
import type { ShellServices } from "../core/view";

export interface LoadedDocument {
  store: unknown;
  loadError: string | null;
}

export const startupHooks = {
  async reinstallCheck(_version: string | null): Promise<void> {},
  // Until the record store is wired in, the document opens empty.
  async loadDocument(_services: ShellServices): Promise<LoadedDocument> {
    return { store: null, loadError: null };
  },
  async afterLoad(_store: unknown): Promise<void> {},
  undo(_store: unknown): void {},
  redo(_store: unknown): void {},
  newTransaction(): void {},
  openUnassigned(): void {},
  // The release notes live in the inbox.
  openReleaseNotes(): void {
    navigate("inbox", { show: "releaseNotes" });
  },
  openCsvImport(): void {},
  openImportReview(_rows: unknown[]): void {},
};
