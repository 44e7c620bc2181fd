// The engine's operations as the shell sees them, typed by name. Each
// subsystem declares its own in a `*_ops.d.ts` beside its code by adding
// members to these global interfaces (declaration merging), so a view model's
// shape is written once:
//
//   interface EngineOps { formatMoney: { args: { value: number }; result: string } }
//   interface EngineQueries { budgetsView: { args: { today: string }; result: BudgetsView } }
//   interface EngineChanges { makeCap: { category: string; limit: number } }
//
// EngineOps are called with `call(op, args)`; EngineQueries read the state
// store's current document with `query(op, args)` (memoised in the engine on
// the document's identity); EngineChanges go through the state store with
// `persistence().change(op, args)`.

interface EngineOps {
  storeEmptyBase: { args: Record<string, never>; result: Record<string, unknown[]> };
  backupDue: { args: { writeOk: boolean; last: string | null; today: string }; result: boolean };
  backupFailed: { args: { previous: string | null }; result: { count: number; message: string | null } };
}

interface EngineQueries {}

interface EngineChanges {}
