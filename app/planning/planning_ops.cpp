#include "planning/planning_ops.hpp"

namespace tolvar {

void registerPlanningOps() {
  registerDateDisplayOps();
  registerDatesOps();
  registerEstimateOps();
  registerLoansOps();
  registerMoneyOps();
  registerPeriodsOps();
}

}  // namespace tolvar
