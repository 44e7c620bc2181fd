// Recurring payments as the shell sees them.

interface RecurringAnswer {
  kind: "subscription" | "bill" | "spending" | "none";
  label: string;
}

interface RecurringRow {
  key: string;
  label: string;
  sub?: string;
  amount: string;
  answers?: RecurringAnswer[];
}

interface RecurringCard {
  id: "toSort" | "comingUp" | "subscriptions" | "bills" | "spending" | "stopped" | "priceRises";
  title: string;
  note: string | null;
  headline: string | null;
  body: string | null;
  rows: RecurringRow[];
}

interface EngineQueries {
  recurringView: { args: { today: string; format?: string }; result: { cards: RecurringCard[] } };
}

interface EngineChanges {
  decideRecurring: { key: string; kind: RecurringAnswer["kind"] };
  answerStoppedStream: { key: string; lapse: "cancelled" | "active" | "paused"; lapseAt: string };
}
