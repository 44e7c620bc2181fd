#include "transactions/transactions_ops.hpp"

namespace tolvar {

void registerTransactionsOps() { registerTransactionModelOps(); }

}  // namespace tolvar
