/*
 * Registers the transactions subsystem's operations in one call by running its five per-area
 * registrars in turn.
 */
#include "transactions/transactions_ops.hpp"

namespace tolvar {

void registerTransactionsOps() {
  registerTransactionModelOps();
  registerLedgerOps();
  registerTransferPairingOps();
  registerBalancesOps();
  registerCategoriseOps();
}

}  // namespace tolvar
