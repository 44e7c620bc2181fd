// The engine as one whole: the state store's rules installed and every
// subsystem's operations registered, once, before the first operation is
// looked up (core/ops.cpp calls this).
#include "core/core_ops.hpp"
#include "core/ops.hpp"
#include "import/import_ops.hpp"
#include "planning/planning_ops.hpp"
#include "store_rules.hpp"
#include "transactions/transactions_ops.hpp"

namespace tolvar {

void registerEngine() {
  installStoreRules(composedStoreRules());
  registerCoreOps();
  registerPlanningOps();
  registerTransactionsOps();
  registerImportOps();
}

}  // namespace tolvar
