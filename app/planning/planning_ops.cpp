#include "planning/planning_ops.hpp"

namespace tolvar {

void registerPlanningOps() {
  registerDateDisplayOps();
  registerDatesOps();
  registerEstimateOps();
  registerMoneyOps();
  registerPeriodsOps();
}

}  // namespace tolvar
