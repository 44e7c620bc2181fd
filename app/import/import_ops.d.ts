// The statement import's engine operations as the shell sees them.

interface ImportDialogTexts {
  title: string;
  intro: string;
  accept: string;
  chooseFile: string;
  reading: string;
  comparing: string;
  accountLabel: string;
  newAccountOption: string;
  newAccountLabel: string;
  newAccountPlaceholder: string;
  profileLabel: string;
  headerCheckbox: string;
  columnsLabel: string;
  pickers: { role: string; label: string }[];
  cancel: string;
  close: string;
  closeLabel: string;
  import: string;
  undo: string;
  pdfNotYet: string;
  backupNotYet: string;
}

interface ImportChoices {
  accounts: { id: string; label: string }[];
  account: string;
  profiles: string[];
  profile: string;
}

interface ImportPreviewModel {
  notes: string[];
  possibleTitle: string;
  possibleHelp: string;
  possible: { index: number; ticked: boolean; label: string; already: string; amount: string }[];
  summary: { label: string; value: string }[];
  firstFewTitle: string;
  firstFew: { date: string; description: string; amount: string }[];
  toImport: number;
  exactCount: number;
  leftOut: number;
  importLabel: string;
  canImport: boolean;
}

interface ImportOutcome {
  newIds: string[];
  toast: string | null;
  reviewTransfers: boolean;
  error: string | null;
}

interface EngineOps {
  importDialogTexts: { args: Record<string, never>; result: ImportDialogTexts };
  importProgressText: { args: { done: number; total: number }; result: string };
  importReadError: { args: { error: string }; result: string };
  importLastOutcome: { args: Record<string, never>; result: ImportOutcome };
  importClear: { args: Record<string, never>; result: null };
  importCompare: { args: Record<string, never>; result: null };
}

interface EngineQueries {
  importChoices: { args: Record<string, never>; result: ImportChoices };
  importCheckAccountName: { args: { name: string }; result: string | null };
  importStagedPreview: { args: { ticks: Record<string, boolean>; stage: number }; result: ImportPreviewModel };
}

interface EngineChanges {
  importStatement: { account: string; newAccountName: string; ticks: Record<string, boolean>; importedFrom: string };
}
