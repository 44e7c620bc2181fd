#include "core/store_ops.hpp"

#include <map>
#include <memory>

#include "core/json_writer.hpp"
#include "core/ops.hpp"
#include "core/state_document.hpp"

namespace tolvar {

namespace {

std::map<std::string, StoreChangeFn, std::less<>>& changes() {
  static std::map<std::string, StoreChangeFn, std::less<>> fns;
  return fns;
}

std::unique_ptr<StateStore>& storeSlot() {
  static std::unique_ptr<StateStore> store = std::make_unique<StateStore>();
  return store;
}

ChangeContext contextOf(const Json& args) {
  ChangeContext ctx;
  ctx.now = argString(args, "now");
  if (!stampMillis(ctx.now)) throw ArgError("argument now must be a stamp like 2026-01-31T09:30:00.000Z");
  ctx.nowValue = Json(ctx.now);
  const Json& today = optArg(args, "today");
  ctx.today = today.isString() ? today.asString() : ctx.now.substr(0, 10);
  const Json& random = optArg(args, "random");
  if (random.isArray())
    for (const Json& b : random.items()) ctx.random.push_back(static_cast<uint8_t>(b.numberOr(0)));
  return ctx;
}

Json warningsJson(const std::vector<StoreWarning>& warnings) {
  JsonArray out;
  for (const auto& w : warnings) out.push_back(Json::obj({{"message", Json(w.message)}, {"detail", Json(w.detail)}}));
  return Json::array(std::move(out));
}

// What every change answers: whether the document changed, its version and
// the undo flags.
Json summary(bool changed) {
  const StateStore& s = sessionStore();
  return Json::obj({{"changed", Json(changed)},
                    {"version", Json(static_cast<double>(s.version()))},
                    {"canUndo", Json(s.canUndo())},
                    {"canRedo", Json(s.canRedo())}});
}

Json counts(const Json& doc) {
  JsonMembers m;
  for (std::string_view c : COLLECTIONS) m.emplace_back(std::string(c), Json(static_cast<double>(doc.get(c).size())));
  m.emplace_back(std::string(DELETED_KEY), Json(static_cast<double>(doc.get(DELETED_KEY).size())));
  return Json::object(std::move(m));
}

// storeLoad {read} with the db_read result (object or its text), or
// {document} with a browser copy (null for none); {today}.
const OpRegistrar regLoad("storeLoad", [](const Json& a) {
  const Json& todayArg = optArg(a, "today");
  const std::string today = todayArg.isString() ? todayArg.asString() : "";
  StateStore& s = sessionStore();
  std::vector<StoreWarning> warnings;
  if (const Json* read = a.find("read")) {
    warnings = s.loadFromRead(read->isString() ? documentFromReadText(read->asString()) : documentFromRead(*read), today);
  } else {
    s.loadDocument(optArg(a, "document"), today);
  }
  return Json::obj({{"warnings", warningsJson(warnings)}, {"counts", counts(s.state())}, {"summary", summary(true)}});
});

// storeLoadRead: storeLoad for a db_read result spliced into the arguments'
// text, {"today": ..., "read": <db_read text>}, read in one pass.
const TextOpRegistrar regLoadRead("storeLoadRead", [](std::string_view argsJson) {
  std::string today;
  ReadResult read = documentFromReadArguments(argsJson, today);
  StateStore& s = sessionStore();
  const std::vector<StoreWarning> warnings = s.loadFromRead(std::move(read), today);
  return Json::obj({{"warnings", warningsJson(warnings)}, {"counts", counts(s.state())}, {"summary", summary(true)}});
});

// documentFromReadText {"read": <db_read text>}: the document built, as
// counts and warnings. The last one built is kept until the next call or
// documentFromReadDrop, so timing the build does not time its release.
std::unique_ptr<ReadResult>& lastBuilt() {
  static std::unique_ptr<ReadResult> r;
  return r;
}
const TextOpRegistrar regFromReadText("documentFromReadText", [](std::string_view argsJson) {
  lastBuilt().reset();
  std::string today;
  auto r = std::make_unique<ReadResult>(documentFromReadArguments(argsJson, today));
  Json answer = Json::obj({{"counts", counts(r->document)}, {"rows", Json(static_cast<double>(r->rows.size()))},
                           {"warnings", warningsJson(r->warnings)}});
  lastBuilt() = std::move(r);
  return answer;
});
const OpRegistrar regFromReadDrop("documentFromReadDrop", [](const Json&) {
  lastBuilt().reset();
  return Json();
});

const OpRegistrar regReset("storeReset", [](const Json&) {
  resetSessionStore();
  return summary(false);
});

const OpRegistrar regStatus("storeStatus", [](const Json&) {
  const StateStore& s = sessionStore();
  return Json::obj({{"hydrated", Json(s.hydrated())}, {"counts", counts(s.state())}, {"summary", summary(false)}});
});

// The whole current document (small documents, tests, the command line).
const OpRegistrar regState("storeState", [](const Json&) { return sessionStore().state(); });
// The whole current document as JSON text (browser storage, backups).
const OpRegistrar regText("storeDocumentText", [](const Json&) { return Json(sessionStore().state().dump()); });
// Selected top-level members of the current document.
const OpRegistrar regGet("storeGet", [](const Json& a) {
  JsonMembers m;
  for (const Json& k : argArray(a, "keys").items())
    if (k.isString()) m.emplace_back(k.asString(), sessionStore().state().get(k.asString()));
  return Json::object(std::move(m));
});

// storeSetState {partial, now, today, random}: members replace the current
// ones, then the change is stamped.
const OpRegistrar regSet("storeSetState", [](const Json& a) {
  const ChangeContext ctx = contextOf(a);
  return summary(sessionStore().setPartial(argObject(a, "partial"), ctx));
});

// Arguments of changes made later, by name.
std::map<std::string, Json, std::less<>>& stagedArgs() {
  static std::map<std::string, Json, std::less<>> staged;
  return staged;
}

// storeStageArgs {name, args}: keeps the arguments of a change to be made
// later under a name (replacing any kept under it), so that large arguments
// built ahead of the change (an import's records) cross into the engine
// before it, not with it.
const OpRegistrar regStage("storeStageArgs", [](const Json& a) {
  stagedArgs()[argString(a, "name")] = arg(a, "args");
  return Json();
});

// storeChange {op, args | argsFrom, now, today, random}: a named change.
// `argsFrom` names arguments kept by storeStageArgs; the change takes them.
const OpRegistrar regChange("storeChange", [](const Json& a) {
  const std::string& op = argString(a, "op");
  auto it = changes().find(op);
  if (it == changes().end()) throw ArgError("unknown change: " + op);
  const ChangeContext ctx = contextOf(a);
  Json staged;
  if (const Json& from = optArg(a, "argsFrom"); !from.isNull()) {
    if (!from.isString()) throw ArgError("argument argsFrom must be a text");
    auto kept = stagedArgs().find(from.asString());
    if (kept == stagedArgs().end()) throw ArgError("no staged arguments named " + from.asString());
    staged = std::move(kept->second);
    stagedArgs().erase(kept);
  }
  Json changeArgs = std::move(staged);
  if (changeArgs.isNull()) changeArgs = optArg(a, "args");
  const StoreChangeFn& fn = it->second;
  return summary(
      sessionStore().change([&](const Json& state) { return fn(state, std::move(changeArgs), ctx); }, ctx));
});

const OpRegistrar regChanges("storeChanges", [](const Json&) {
  JsonArray names;
  for (const auto& [name, fn] : changes()) names.emplace_back(name);
  return Json::array(std::move(names));
});

// storePushUndo {transactions?, settingNames?}: records the transaction list
// (the current one unless given) and the current values of the named
// settings before a change.
const OpRegistrar regPushUndo("storePushUndo", [](const Json& a) {
  StateStore& s = sessionStore();
  const Json& given = optArg(a, "transactions");
  Json settings;
  if (const Json& names = optArg(a, "settingNames"); names.isArray()) {
    JsonMembers m;
    for (const Json& n : names.items())
      if (n.isString()) m.emplace_back(n.asString(), s.state().get(n.asString()));
    settings = Json::object(std::move(m));
  } else if (const Json& values = optArg(a, "settings"); values.isObject()) {
    settings = values;
  }
  s.pushUndo(given.isArray() ? given : s.state().get("transactions"), settings);
  return summary(false);
});

const OpRegistrar regUndo("storeUndo", [](const Json& a) { return summary(sessionStore().undo(contextOf(a).now)); });
const OpRegistrar regRedo("storeRedo", [](const Json& a) { return summary(sessionStore().redo(contextOf(a).now)); });
const OpRegistrar regClearUndo("storeClearUndo", [](const Json&) {
  sessionStore().clearUndo();
  return summary(false);
});

JsonWriter& keptPatch() {
  static JsonWriter text;
  return text;
}

}  // namespace

std::string_view keptPatchText() { return keptPatch().view(); }
void dropKeptPatchText() { keptPatch().release(); }

namespace {

// storePreparePatch {apart?}: the patch of the current document against what
// the record store holds; {writeId: 0, patch: null} when there is nothing to
// send. With apart: true the text stays in the engine (patchApart: true,
// patch: null) for the shell to read from engine memory in one pass: a large
// patch then is not escaped again into the answer and read back out of it.
const OpRegistrar regPatch("storePreparePatch", [](const Json& a) {
  StateStore& s = sessionStore();
  const Json& apartArg = optArg(a, "apart");
  if (!apartArg.isNull() && !apartArg.isBool()) throw ArgError("argument apart must be true or false");
  const bool apart = apartArg.boolOr(false);
  PreparedWrite w = s.preparePatch(keptPatch());
  const bool kept = apart && w.writeId != 0;
  Json patch;
  if (!kept) {
    if (w.writeId != 0) patch = Json(std::string(keptPatch().view()));
    dropKeptPatchText();
  }
  return Json::obj({{"writeId", Json(static_cast<double>(w.writeId))},
                    {"patch", patch},
                    {"patchApart", Json(kept)},
                    {"upserts", Json(static_cast<double>(w.upserts))},
                    {"deletes", Json(static_cast<double>(w.deletes))},
                    {"settings", Json(static_cast<double>(w.settings))},
                    {"settingsRemoved", Json(static_cast<double>(w.settingsRemoved))},
                    {"version", Json(static_cast<double>(s.version()))}});
});

// storeWriteDone {writeId, ok}
const OpRegistrar regWriteDone("storeWriteDone", [](const Json& a) {
  sessionStore().writeDone(static_cast<uint64_t>(argNumber(a, "writeId")), argBool(a, "ok"));
  return summary(false);
});

// storeApplyCloudSync {remote, now, today}: {stats, owesPush, ahead, orphans}
const OpRegistrar regCloud("storeApplyCloudSync", [](const Json& a) {
  const ChangeContext ctx = contextOf(a);
  StateStore& s = sessionStore();
  const uint64_t before = s.version();
  MergeResult r = s.applyCloudSync(argObject(a, "remote"), ctx);
  return r.toJson(false)
      .with("orphans", s.mergeOrphans())
      .with("summary", summary(s.version() != before));
});

// mergeDocuments {local, remote, now}: the merge of two documents whose
// tombstones are inlined, with the merged document.
const OpRegistrar regMerge("mergeDocuments", [](const Json& a) {
  return mergeDocuments(argObject(a, "local"), argObject(a, "remote"), argString(a, "now")).toJson(true);
});

// storeClearDeviceData {base}: {connectionIds} whose stored credentials go.
const OpRegistrar regClear("storeClearDeviceData", [](const Json& a) {
  StateStore& s = sessionStore();
  JsonArray ids;
  for (auto& id : s.clearDeviceData(optArg(a, "base"))) ids.emplace_back(std::move(id));
  return Json::obj({{"connectionIds", Json::array(std::move(ids))}, {"summary", summary(true)}});
});

const OpRegistrar regGuard("storeReceiptGuard", [](const Json& a) {
  return sessionStore().receiptGuard(argString(a, "now"));
});

// The length of the current document's JSON text: the cost of writing the
// whole document once (benchmarks compare the store's work against it).
const OpRegistrar regSerialise("storeSerialisedLength", [](const Json&) {
  return Json(static_cast<double>(sessionStore().state().dump().size()));
});

// documentFromRead {read}: the document a db_read result maps back to, as
// counts and warnings (the document itself stays in the engine).
const OpRegistrar regFromRead("documentFromRead", [](const Json& a) {
  const Json& read = arg(a, "read");
  ReadResult r = read.isString() ? documentFromReadText(read.asString()) : documentFromRead(read);
  return Json::obj({{"counts", counts(r.document)}, {"rows", Json(static_cast<double>(r.rows.size()))},
                    {"warnings", warningsJson(r.warnings)}});
});

// The sentences the shell shows for loading and saving.
const OpRegistrar regTexts("persistenceTexts", [](const Json&) {
  return Json::obj({
      {"moved", "Tolvar moved to a local database. More room, and your device can\u2019t evict it."},
      {"writeFailed", "Could not save to the local database. Export a backup now."},
      {"storageFull",
       "Storage is full and changes are not saving. Save a full backup from Settings, Data, then remove some receipt "
       "images."},
      {"backupKeepsFailing", "Daily backup keeps failing. Check disk space and folder permissions."},
      {"backupStorageFull", "Backup failing and storage full. Export a backup now."},
  });
});

// The changes every document supports.
const StoreChangeRegistrar changeRemove("removeRecord", [](const Json& state, const Json& a, const ChangeContext& ctx) {
  const Json& at = optArg(a, "at");
  return removeRecord(state, argString(a, "collection"), argString(a, "id"), at.isString() ? at.asString() : ctx.now);
});

// Replaces one record of a collection by id with the given members laid over
// it (`null` removes a member). Unknown ids change nothing.
const StoreChangeRegistrar changeUpdate("updateRecord", [](const Json& state, const Json& a, const ChangeContext& ctx) {
  const std::string& collection = argString(a, "collection");
  if (!isCollectionKey(collection)) throw ArgError("unknown collection: " + collection);
  const std::string& id = argString(a, "id");
  const Json& fields = argObject(a, "fields");
  const Json& list = state.get(collection);
  const long i = findRecordIndex(list, id);
  if (i < 0) return state;
  const Json& r = list[static_cast<size_t>(i)];
  Json next = r;
  for (const auto& [key, value] : fields.members()) {
    if (key == "id" || key == "updatedAt") continue;
    next = value.isNull() ? next.without(key) : next.with(key, value);
  }
  if (next.same(r) || next == r) return state;
  // Stamped here with the change's own stamp, which the store would give it.
  next = next.with("updatedAt", ctx.nowValue.isString() ? ctx.nowValue : Json(ctx.now));
  return state.with(collection, list.withItem(static_cast<size_t>(i), next));
});

// Appends records to a collection (a file import, a new record). Records
// with an id and no stamp get the change's stamp here, as the store would
// give them; records of staged arguments are stamped in place, as nothing
// else holds them. Records without an id are left to the store, which gives
// them one.
const StoreChangeRegistrar changeAdd("addRecords", [](const Json& state, Json a, const ChangeContext& ctx) {
  const std::string collection = argString(a, "collection");
  if (!isCollectionKey(collection)) throw ArgError("unknown collection: " + collection);
  argArray(a, "records");  // checks the argument before it is taken
  JsonArray added = std::move(a).take("records").takeItems();
  if (added.empty()) return state;
  const Json now = ctx.nowValue.isString() ? ctx.nowValue : Json(ctx.now);
  for (Json& r : added) {
    if (!r.isObject() || !isTruthy(r.get("id"))) continue;
    const Json* stamp = recordStamp(r);
    if (!stamp || !isTruthy(*stamp)) r = std::move(r).with("updatedAt", now);
  }
  const Json& list = state.get(collection);
  return state.with(collection, (list.isArray() ? list : Json::array()).appended(std::move(added)));
});

}  // namespace

void registerStoreChange(std::string name, StoreChangeFn fn) { changes()[std::move(name)] = std::move(fn); }
bool hasStoreChange(std::string_view name) { return changes().find(name) != changes().end(); }

StateStore& sessionStore() { return *storeSlot(); }
void resetSessionStore() {
  storeSlot() = std::make_unique<StateStore>();
  stagedArgs().clear();
}

}  // namespace tolvar
