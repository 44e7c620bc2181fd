#include "transactions/transactions_ops.hpp"

namespace tolvar {

void registerTransactionsOps() {
  registerTransactionModelOps();
  registerBalancesOps();
  registerCategoriseOps();
}

}  // namespace tolvar
