#include "planning/planning_ops.hpp"

namespace tolvar {

void registerPlanningOps() {
  registerBudgetsOps();
  registerCollationOps();
  registerDateDisplayOps();
  registerDatesOps();
  registerEstimateOps();
  registerFlowsOps();
  registerMoneyOps();
  registerPeriodsOps();
}

}  // namespace tolvar
