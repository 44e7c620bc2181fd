#include "transactions/transactions_ops.hpp"

namespace tolvar {

void registerTransactionsOps() {
  registerTransactionModelOps();
  registerLedgerOps();
  registerBalancesOps();
  registerCategoriseOps();
  registerLedgerViewOps();
}

}  // namespace tolvar
