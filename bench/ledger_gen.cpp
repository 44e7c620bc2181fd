// ledger-gen: writes a synthetic ledger for the Node benchmarks and tests.
//
//   ledger-gen [--transactions N] [--seed S] [--format db_read|state|import]
//              [--account ID] [--out FILE]
//
// "db_read" (the default) is the text the record store's db_read answers for
// the ledger; "state" is the working document; "import" is a list of N new
// rows as a CSV import adds them to ACCOUNT.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ledger_gen.hpp"

int main(int argc, char** argv) {
  tolvar::bench::LedgerOptions options;
  std::string format = "db_read", out, account = "acc_cba_everyday";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!value) {
      std::fprintf(stderr, "ledger-gen: %s needs a value\n", a.c_str());
      return 2;
    }
    ++i;
    if (a == "--transactions") options.transactions = std::strtoull(value, nullptr, 10);
    else if (a == "--seed") options.seed = std::strtoull(value, nullptr, 10);
    else if (a == "--format") format = value;
    else if (a == "--account") account = value;
    else if (a == "--out") out = value;
    else {
      std::fprintf(stderr, "ledger-gen: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  std::string text;
  if (format == "db_read") text = tolvar::bench::dbReadText(tolvar::bench::generateLedger(options));
  else if (format == "state") text = tolvar::bench::generateLedger(options).dump();
  else if (format == "import")
    text = tolvar::bench::importBatch(options.transactions, options.seed, account.c_str(), options).dump();
  else {
    std::fprintf(stderr, "ledger-gen: unknown format %s\n", format.c_str());
    return 2;
  }
  FILE* f = out.empty() ? stdout : std::fopen(out.c_str(), "wb");
  if (!f) {
    std::perror(out.c_str());
    return 1;
  }
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (f != stdout) std::fclose(f);
  return ok ? 0 : 1;
}
