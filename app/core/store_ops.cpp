#include "core/store_ops.hpp"

#include <cstdlib>
#include <map>
#include <memory>

#include "core/engine_session.hpp"
#include "core/json_writer.hpp"
#include "core/core_ops.hpp"
#include "core/ops.hpp"
#include "core/state_document.hpp"

namespace tolvar {

namespace {

constexpr const char* kBackupKeepsFailing = "Daily backup keeps failing. Check disk space and folder permissions.";

ChangeContext contextOf(const Json& args) { return contextFromArgs(args, true); }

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

}  // namespace

StateStore& sessionStore() { return session().store; }
// What the rules keep between calls describes the old session's documents:
// it goes with them.
void resetSessionStore() {
  resetSession();
  dropCaches();
}
std::string_view keptPatchText() { return session().keptPatch.view(); }
void dropKeptPatchText() { session().keptPatch.release(); }

void registerStoreOps() {
  static const OpRow ops[] = {
      // storeLoad {read} with the db_read result (object or its text), or
      // {document} with a browser copy (null for none); {today}.
      {"storeLoad", [](const Json& a) {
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
      }},
      {"documentFromReadDrop", [](const Json&) {
        session().lastBuilt.reset();
        return Json();
      }},
      {"storeReset", [](const Json&) {
        resetSessionStore();
        return summary(false);
      }},
      {"storeStatus", [](const Json&) {
        const StateStore& s = sessionStore();
        return Json::obj({{"hydrated", Json(s.hydrated())}, {"counts", counts(s.state())}, {"summary", summary(false)}});
      }},
      // The whole current document (small documents, tests, the command line).
      {"storeState", [](const Json&) { return sessionStore().state(); }},
      // The whole current document as JSON text (browser storage, backups).
      {"storeDocumentText", [](const Json&) { return Json(sessionStore().state().dump()); }},
      // Selected top-level members of the current document.
      {"storeGet", [](const Json& a) {
        JsonMembers m;
        for (const Json& k : argArray(a, "keys").items())
          if (k.isString()) m.emplace_back(k.asString(), sessionStore().state().get(k.asString()));
        return Json::object(std::move(m));
      }},
      // storeSetState {partial, now, today, random}: members replace the current
      // ones, then the change is stamped.
      {"storeSetState", [](const Json& a) {
        const ChangeContext ctx = contextOf(a);
        return summary(sessionStore().setPartial(argObject(a, "partial"), ctx));
      }},
      // storeStageArgs {name, args}: keeps the arguments of a change to be made
      // later under a name (replacing any kept under it), so that large arguments
      // built ahead of the change (an import's records) cross into the engine
      // before it, not with it.
      {"storeStageArgs", [](const Json& a) {
        session().stagedArgs[argString(a, "name")] = arg(a, "args");
        return Json();
      }},
      // storeChange {op, args | argsFrom, now, today, random}: a named change.
      // `argsFrom` names arguments kept by storeStageArgs; the change takes them.
      {"storeChange", [](const Json& a) {
        const std::string& op = argString(a, "op");
        const ChangeFn* fn = findChange(op);
        if (!fn) throw ArgError("unknown change: " + op);
        const ChangeContext ctx = contextOf(a);
        Json staged;
        if (const Json& from = optArg(a, "argsFrom"); !from.isNull()) {
          if (!from.isString()) throw ArgError("argument argsFrom must be a text");
          auto kept = session().stagedArgs.find(from.asString());
          if (kept == session().stagedArgs.end()) throw ArgError("no staged arguments named " + from.asString());
          staged = std::move(kept->second);
          session().stagedArgs.erase(kept);
        }
        Json changeArgs = std::move(staged);
        if (changeArgs.isNull()) changeArgs = optArg(a, "args");
        return summary(
            sessionStore().change([&](const Json& state) { return (*fn)(state, std::move(changeArgs), ctx); }, ctx));
      }},
      // storeQuery {op, args}: a named query of the current document,
      // answered from the session's memo while the document is the same.
      {"storeQuery", [](const Json& a) {
        const std::string& op = argString(a, "op");
        const QueryFn* fn = findQuery(op);
        if (!fn) throw ArgError("unknown query: " + op);
        const Json& args = optArg(a, "args");
        if (!args.isNull() && !args.isObject()) throw ArgError("argument args must be an object");
        EngineSession& s = session();
        const Json doc = s.store.state();
        std::string argsText = args.dump();
        if (const Json* kept = s.queries.find(op, doc, argsText)) return *kept;
        Json answer = (*fn)(doc, args.isNull() ? Json::object() : args);
        s.queries.keep(op, doc, std::move(argsText), answer);
        return answer;
      }},
      {"storeQueries", [](const Json&) {
        JsonArray names;
        for (auto& name : queryNames()) names.emplace_back(std::move(name));
        return Json::array(std::move(names));
      }},
      // engineDropCaches: every memo and cache emptied (cold benchmarks).
      {"engineDropCaches", [](const Json&) {
        dropCaches();
        session().queries.clear();
        return Json();
      }},
      {"storeChanges", [](const Json&) {
        JsonArray names;
        for (auto& name : changeNames()) names.emplace_back(std::move(name));
        return Json::array(std::move(names));
      }},
      // storePushUndo {transactions?, settingNames?}: records the transaction list
      // (the current one unless given) and the current values of the named
      // settings before a change.
      {"storePushUndo", [](const Json& a) {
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
      }},
      {"storeUndo", [](const Json& a) { return summary(sessionStore().undo(contextOf(a).now)); }},
      {"storeRedo", [](const Json& a) { return summary(sessionStore().redo(contextOf(a).now)); }},
      {"storeClearUndo", [](const Json&) {
        sessionStore().clearUndo();
        return summary(false);
      }},
      // storePreparePatch {apart?}: the patch of the current document against what
      // the record store holds; {writeId: 0, patch: null} when there is nothing to
      // send. With apart: true the text stays in the engine (patchApart: true,
      // patch: null) for the shell to read from engine memory in one pass: a large
      // patch then is not escaped again into the answer and read back out of it.
      {"storePreparePatch", [](const Json& a) {
        StateStore& s = sessionStore();
        const Json& apartArg = optArg(a, "apart");
        if (!apartArg.isNull() && !apartArg.isBool()) throw ArgError("argument apart must be true or false");
        const bool apart = apartArg.boolOr(false);
        PreparedWrite w = s.preparePatch(session().keptPatch);
        const bool kept = apart && w.writeId != 0;
        Json patch;
        if (!kept) {
          if (w.writeId != 0) patch = Json(std::string(session().keptPatch.view()));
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
      }},
      // storeWriteDone {writeId, ok}
      {"storeWriteDone", [](const Json& a) {
        sessionStore().writeDone(static_cast<uint64_t>(argNumber(a, "writeId")), argBool(a, "ok"));
        return summary(false);
      }},
      // storeApplyCloudSync {remote, now, today}: {stats, owesPush, ahead, orphans}
      {"storeApplyCloudSync", [](const Json& a) {
        const ChangeContext ctx = contextOf(a);
        StateStore& s = sessionStore();
        const uint64_t before = s.version();
        MergeResult r = s.applyCloudSync(argObject(a, "remote"), ctx);
        return r.toJson(false)
            .with("orphans", s.mergeOrphans())
            .with("summary", summary(s.version() != before));
      }},
      // mergeDocuments {local, remote, now}: the merge of two documents whose
      // tombstones are inlined, with the merged document.
      {"mergeDocuments", [](const Json& a) {
        return mergeDocuments(argObject(a, "local"), argObject(a, "remote"), argString(a, "now")).toJson(true);
      }},
      // storeClearDeviceData {base}: {connectionIds} whose stored credentials go.
      {"storeClearDeviceData", [](const Json& a) {
        StateStore& s = sessionStore();
        JsonArray ids;
        for (auto& id : s.clearDeviceData(optArg(a, "base"))) ids.emplace_back(std::move(id));
        return Json::obj({{"connectionIds", Json::array(std::move(ids))}, {"summary", summary(true)}});
      }},
      {"storeReceiptGuard", [](const Json& a) {
        return sessionStore().receiptGuard(argString(a, "now"));
      }},
      // The length of the current document's JSON text: the cost of writing the
      // whole document once (benchmarks compare the store's work against it).
      {"storeSerialisedLength", [](const Json&) {
        return Json(static_cast<double>(sessionStore().state().dump().size()));
      }},
      // documentFromRead {read}: the document a db_read result maps back to, as
      // counts and warnings (the document itself stays in the engine).
      {"documentFromRead", [](const Json& a) {
        const Json& read = arg(a, "read");
        ReadResult r = read.isString() ? documentFromReadText(read.asString()) : documentFromRead(read);
        return Json::obj({{"counts", counts(r.document)}, {"rows", Json(static_cast<double>(r.rows.size()))},
                          {"warnings", warningsJson(r.warnings)}});
      }},
      // What clearing the device leaves: every collection and the
      // tombstone list empty.
      {"storeEmptyBase", [](const Json&) {
        JsonMembers m;
        for (std::string_view c : COLLECTIONS) m.emplace_back(std::string(c), Json::array());
        m.emplace_back(std::string(DELETED_KEY), Json::array());
        return Json::object(std::move(m));
      }},
      // backupDue {writeOk, last, today}: whether the daily backup runs now.
      // It runs once a day, and after every failed write.
      {"backupDue", [](const Json& a) {
        return Json(!argBool(a, "writeOk") || optText(a, "last") != argDate(a, "today"));
      }},
      // backupFailed {previous}: a failed backup counted on the kept count
      // (a text, as browser storage keeps it; anything unreadable counts as
      // none), with the warning shown from the third failure in a row on.
      {"backupFailed", [](const Json& a) {
        const std::string before = optText(a, "previous");
        double count = 0;
        if (!before.empty()) {
          char* end = nullptr;
          const long n = std::strtol(before.c_str(), &end, 10);
          if (end != before.c_str() && n > 0) count = static_cast<double>(n);
        }
        count += 1;
        return Json::obj({{"count", Json(count)},
                          {"message", count >= 3 ? Json(kBackupKeepsFailing) : Json()}});
      }},
      // The sentences the shell shows for loading and saving.
      {"persistenceTexts", [](const Json&) {
        return Json::obj({
            {"moved", "Tolvar moved to a local database. More room, and your device can\u2019t evict it."},
            {"writeFailed", "Could not save to the local database. Export a backup now."},
            {"storageFull",
             "Storage is full and changes are not saving. Save a full backup from Settings, Data, then remove some receipt "
             "images."},
            {"backupKeepsFailing", kBackupKeepsFailing},
            {"backupStorageFull", "Backup failing and storage full. Export a backup now."},
        });
      }},
  };
  registerOps(ops);
  static const TextOpRow textOps[] = {
      // storeLoadRead: storeLoad for a db_read result spliced into the arguments'
      // text, {"today": ..., "read": <db_read text>}, read in one pass.
      {"storeLoadRead", [](std::string_view argsJson) {
        std::string today;
        ReadResult read = documentFromReadArguments(argsJson, today);
        StateStore& s = sessionStore();
        const std::vector<StoreWarning> warnings = s.loadFromRead(std::move(read), today);
        return Json::obj({{"warnings", warningsJson(warnings)}, {"counts", counts(s.state())}, {"summary", summary(true)}});
      }},
      {"documentFromReadText", [](std::string_view argsJson) {
        session().lastBuilt.reset();
        std::string today;
        auto r = std::make_unique<ReadResult>(documentFromReadArguments(argsJson, today));
        Json answer = Json::obj({{"counts", counts(r->document)}, {"rows", Json(static_cast<double>(r->rows.size()))},
                                 {"warnings", warningsJson(r->warnings)}});
        session().lastBuilt = std::move(r);
        return answer;
      }},
  };
  registerTextOps(textOps);
  static const ChangeRow changes[] = {
      // The changes every document supports.
      {"removeRecord", [](const Json& state, const Json& a, const ChangeContext& ctx) {
        // The stamp of the tombstone: `at`, else the change's own.
        const std::string at = ctx.now.empty() || a.has("at") ? argString(a, "at") : ctx.now;
        return removeRecord(state, argString(a, "collection"), argString(a, "id"), at);
      }},
      // Replaces one record of a collection by id with the given members laid over
      // it (`null` removes a member). Unknown ids change nothing.
      {"updateRecord", [](const Json& state, const Json& a, const ChangeContext& ctx) {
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
      }},
      // Appends records to a collection (a file import, a new record). Records
      // with an id and no stamp get the change's stamp here, as the store would
      // give them; records of staged arguments are stamped in place, as nothing
      // else holds them. Records without an id are left to the store, which gives
      // them one.
      {"addRecords", [](const Json& state, Json a, const ChangeContext& ctx) {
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
      }},
  };
  registerChanges(changes);
}

}  // namespace tolvar
