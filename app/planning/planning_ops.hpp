// The planning subsystem's operation tables, one function per rules file.
#pragma once

namespace tolvar {

void registerDateDisplayOps();
void registerDatesOps();
void registerEstimateOps();
void registerLoansOps();
void registerMoneyOps();
void registerPeriodsOps();

// All of the above.
void registerPlanningOps();

}  // namespace tolvar
