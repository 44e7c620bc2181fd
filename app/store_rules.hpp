// The state store's rules, composed from the subsystems that own them.
#pragma once

#include "core/store_rules.hpp"

namespace tolvar {

StoreRules composedStoreRules();

}  // namespace tolvar
