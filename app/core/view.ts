// What every section view is handed.
import type { NavParams } from "./navigation";
import type { Persistence } from "./persistence";
import type { ToastOptions } from "./toasts";
import type { SaveFileRequest } from "./services";

export interface ShellServices {
  navigate(section: string, params?: NavParams): void;
  toast(message: string, options?: ToastOptions): () => void;
  saveFile(req: SaveFileRequest): Promise<string | null>;
  openLink(url: string): Promise<void>;
  logError(source: string, message: unknown, stack?: unknown): void;
}

export interface ViewProps {
  // The state store.
  store: Persistence;
  services: ShellServices;
  navigate: ShellServices["navigate"];
  params: NavParams;
  navCounter: number;
  openCsvImport(): void;
  openImportReview(rows: unknown[]): void;
  // The transfer review: after an import with the new rows' ids, from the
  // ledger without them.
  openTransferReview(newIds?: string[] | null): void;
  openTransferCheck(): void;
}

export type SectionEntry = ShellSectionEntry;
