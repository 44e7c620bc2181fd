// ledger-store: writes the synthetic ledger into the record store of the data
// folder XDG_DATA_HOME names, through db_write, for tests of the real window
// on a large store.
//   ledger-store [--transactions N]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/commands.hpp"
#include "ledger_gen.hpp"

using namespace tolvar;
using namespace tolvar::bench;

int main(int argc, char** argv) {
  LedgerOptions o;
  o.transactions = 100000;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::string(argv[i]) == "--transactions") o.transactions = std::strtoull(argv[i + 1], nullptr, 10);
  const Json read = Json::parse(dbReadText(generateLedger(o)));
  JsonArray upserts;
  for (const Json& r : read["records"].items())
    upserts.push_back(Json::obj({{"collection", r["collection"]},
                                 {"id", r["id"]},
                                 {"data", r["data"]},
                                 {"updated_at", r["updated_at"]},
                                 {"deleted_at", r.get("deleted_at")}}));
  JsonMembers patch{{"upserts", Json::array(std::move(upserts))}};
  if (const Json* s = read.find("settings"); s && !s->isNull()) patch.emplace_back("settings", *s);
  try {
    host::runCommand("db_is_empty", Json::object());
    host::runCommand("db_write", Json::obj({{"patch", Json(Json::object(std::move(patch)).dump())}}));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ledger-store: %s\n", e.what());
    return 1;
  }
  std::printf("wrote %zu records\n", read["records"].size());
  return 0;
}
