// The planning subsystem's operation tables, one function per rules file.
#pragma once

namespace tolvar {

void registerBudgetsOps();
void registerCollationOps();
void registerDateDisplayOps();
void registerDatesOps();
void registerEstimateOps();
void registerFlowsOps();
void registerLoansOps();
void registerMoneyOps();
void registerOverviewOps();
void registerPeriodsOps();
void registerRecurringOps();

// All of the above.
void registerPlanningOps();

}  // namespace tolvar
