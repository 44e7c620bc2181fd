// The import dialog's engine side: the preview of a statement against what
// is held (what would be imported, what is skipped and why), every text the
// dialog shows, and the import itself as one change of the document.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "import/csv_read.hpp"
#include "import/overlap.hpp"

namespace tolvar {

// What the preview needs of each incoming row, worked out once.
struct RowFacts {
  std::string account;
  std::string date;
  int64_t cents = 0;
  bool inflow = false;
  std::string moneyKey;  // overlapMoneyKey
};
RowFacts rowFacts(const Json& tx);

struct PreviewInput {
  Json rows = Json::array();  // candidate transactions, from the statement
  size_t unreadable = 0;      // skipped rows other than transfers
  size_t transfers = 0;       // rows skipped as transfers between the user's accounts
  size_t linesAbove = 0;      // summary lines above the column headings, dropped
  Json held = Json::array();
  Json accounts = Json::array();
  std::map<size_t, bool> ticks;  // the user's ticks of possible duplicates, by their index
  const std::vector<RowFacts>* facts = nullptr;  // per row, when worked out already
};

struct ImportPlan {
  ImportComparison comparison;
  std::vector<size_t> toImport;  // indices of incoming rows, in incoming order
  std::vector<size_t> leftOut;   // indices into comparison.possible left out
  std::vector<bool> ticked;      // per possible duplicate
  std::vector<bool> linked;      // per possible duplicate: its row belongs to a linked account
  size_t linkedRows = 0;
  std::optional<Elsewhere> elsewhere;
};
// `comparison` from an earlier call with the same rows and held list may be
// handed in, so that a tick does not compare the statement again.
ImportPlan planImport(const PreviewInput& in, const ImportComparison* comparison = nullptr);

// The preview's view model.
Json importPreviewModel(const PreviewInput& in, const ImportPlan& plan);

// The dialog's fixed texts.
Json importDialogTexts();
// The account and profile choices for the dialog: {accounts: [{id, label}], newAccount, account (preselected
// id or "new"), profiles: [...], profile}.
Json importChoices(const Json& state);
// "{n}. {header}" or "Column {n}" for each column, after "None".
Json columnOptions(const CsvRow& header, size_t width);
// The notice for a file that cannot be read, or for roles not found.
std::string missingRolesNotice(const std::vector<std::string>& missing);
std::string notCsvNotice();
std::string readErrorNotice(std::string_view error);
// The toast after an import.
std::string importedToast(size_t imported, size_t skipped);

struct ImportRequest {
  std::string account;  // the chosen account's id, or the prepared id of the new one
  std::string newAccountName;  // set when the account is new
  std::string importedFrom = "csv";
};
struct ImportOutcome {
  Json state;
  JsonArray newIds;
  std::string toast;
  bool reviewTransfers = false;
  std::string error;  // why nothing was imported
};
// The document with the statement's rows added (new ids, `importedFrom`,
// the merchant memory applied, before the held rows), the left-out
// duplicates' fingerprints remembered and the new account made.
ImportOutcome applyImport(const Json& state, const PreviewInput& in, const ImportPlan& plan, const ImportRequest& req,
                          double nowMs, const std::vector<uint8_t>& random);

}  // namespace tolvar
