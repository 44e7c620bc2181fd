// The transactions subsystem's operation tables, one function per rules file.
#pragma once

namespace tolvar {

void registerTransactionModelOps();
void registerLedgerOps();
void registerTransferPairingOps();
void registerBalancesOps();
void registerCategoriseOps();

// All of the above.
void registerTransactionsOps();

}  // namespace tolvar
