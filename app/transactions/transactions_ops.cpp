#include "transactions/transactions_ops.hpp"

namespace tolvar {

void registerTransactionsOps() {
  registerTransactionModelOps();
  registerLedgerOps();
  registerBalancesOps();
  registerCategoriseOps();
}

}  // namespace tolvar
