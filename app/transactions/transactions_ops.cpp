#include "transactions/transactions_ops.hpp"

namespace tolvar {

void registerTransactionsOps() {
  registerTransactionModelOps();
<<<<<<< HEAD
  registerLedgerOps();
=======
  registerBalancesOps();
  registerCategoriseOps();
>>>>>>> main
}

}  // namespace tolvar
