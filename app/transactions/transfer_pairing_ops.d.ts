// The transfer pairing operations as the shell calls them.

interface TransferReviewRow {
  key: string;
  said: boolean;
  ticked: boolean;
  out: string;
  in: string;
  gap: string;
  tickLabel: string;
}

interface TransferReviewModel {
  title: string;
  text: string;
  windowLabel: string;
  windows: { value: number; label: string }[];
  dayWindow: number;
  includeTypedLabel: string;
  includeTyped: boolean;
  lead: { before: string; emphasis: string; after: string } | null;
  rows: TransferReviewRow[];
  footnote: string | null;
  empty: { text: string; showThem: string | null } | null;
  linkLabel: string | null;
  ticked: number;
  link: { out: string; in: string }[];
  toast: string | null;
  closeLabel: string;
}

interface TransferCheckRow {
  id: string;
  description: string;
  meta: string;
  answers: { label: string; counted: boolean }[];
}

interface TransferCheckModel {
  title: string;
  text: string;
  rows: TransferCheckRow[];
  closeLabel: string;
}

interface InboxItem {
  key: string;
  icon: string;
  summary: string;
  detail: string;
  action: { label: string; open: string } | null;
  persistent?: boolean;
}

interface EngineQueries {
  transferReviewView: {
    args: { dayWindow: number; providerOnly: boolean; newIds: string[] | null; choices: Record<string, boolean> };
    result: TransferReviewModel;
  };
  transferCheckView: { args: Record<string, never>; result: TransferCheckModel };
  transferCheckInboxItem: { args: Record<string, never>; result: InboxItem | null };
}

interface EngineChanges {
  linkPairs: { pairs: { out: string; in: string }[]; manual?: boolean };
  linkManually: { idA: string; idB: string };
  unlinkPair: { pairId: string };
  answerTransferQuestionById: { id: string; counted: boolean };
  deleteTransaction: { id: string };
}
