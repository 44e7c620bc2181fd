/*
 * Runs each planning rules file's registration in turn from one call; a new one must be added here
 * to be included.
 */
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
  registerOverviewOps();
  registerPeriodsOps();
  registerRecurringOps();
}

}  // namespace tolvar
