// What one change of the document is given from outside the engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace tolvar {

// Inputs of one change that the engine cannot make itself.
struct ChangeContext {
  std::string now;    // the change's stamp, YYYY-MM-DDTHH:MM:SS.sssZ
  std::string today;  // local date, YYYY-MM-DD
  // Random bytes for the ids of records that arrive without one (16 per
  // record). When they run out, further bytes are drawn from a generator
  // seeded with the last 8 bytes, so a change never fails for lack of them.
  std::vector<uint8_t> random;
  // `now` as one shared value (optional): a change that stamps a record
  // itself with it spares the store a second copy of the collection.
  Json nowValue;
};

}  // namespace tolvar
