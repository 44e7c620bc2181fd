#include "transactions/transactions_ops.hpp"

namespace tolvar {

void registerTransactionsOps() {
  registerTransactionModelOps();
  registerTransferPairingOps();
  registerBalancesOps();
  registerCategoriseOps();
}

}  // namespace tolvar
