#include "planning/planning_ops.hpp"

namespace tolvar {

void registerPlanningOps() {
  registerBudgetsOps();
  registerCollationOps();
  registerDateDisplayOps();
  registerDatesOps();
  registerEstimateOps();
  registerFlowsOps();
  registerLoansOps();
  registerMoneyOps();
  registerPeriodsOps();
  registerRecurringOps();
}

}  // namespace tolvar
