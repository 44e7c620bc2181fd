// The categorisation queries and changes the decks and the side bar use.
type CategoriseDeck = import("./Decks").Deck;

interface EngineQueries {
  unassignedEntry: { args: Record<string, never>; result: import("./Decks").UnassignedEntry };
  merchantDeckOpen: { args: Record<string, never>; result: CategoriseDeck };
  merchantDeckView: {
    args: { deck: CategoriseDeck; scope: "all" | "one"; touch: boolean };
    result: import("./Decks").MerchantView;
  };
  triageDeckOpen: { args: { kind: "profile" | "account" }; result: CategoriseDeck };
  triageDeckView: {
    args: { kind: "profile" | "account"; queue: CategoriseDeck; newAccounts: unknown[]; touch: boolean; offersList: boolean };
    result: import("./Decks").TriageView;
  };
  triageNewAccount: {
    args: { name: string; newAccounts: unknown[]; id: string };
    result: { error: { message: string } | null; account?: { id: string }; newAccounts?: unknown[] };
  };
  uncategorisedCount: { args: { memory?: Record<string, unknown> }; result: { merchants: number; rows: number } };
}

interface EngineChanges {
  categoriseByMerchant: { ids: string[]; category: string; teachKey: string | null };
  applyTriage: { kind: "profile" | "account"; queue: CategoriseDeck; newAccounts: unknown[] };
}
