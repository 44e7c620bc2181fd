#include "planning/planning_ops.hpp"

namespace tolvar {

void registerPlanningOps() {
  registerDateDisplayOps();
  registerDatesOps();
  registerEstimateOps();
  registerMoneyOps();
  registerPeriodsOps();
  registerRecurringOps();
}

}  // namespace tolvar
