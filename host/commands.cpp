/*
 * Binds each command name to its required arguments, its place to run and its body, and runs a
 * command by name. runCommand looks the name up, checks the arguments and then calls the body, and
 * turns a failure of the first two steps into a CommandError, so a body starts only with its
 * required keys present as strings.
 */
#include "host/commands.hpp"

#include "host/files.hpp"
#include "host/install_stamp.hpp"
#include "host/receipt_files.hpp"
#include "host/record_store.hpp"

namespace tolvar::host {

const std::vector<Command>& commandTable() {
  // Built on the first call and kept until the program ends, so pointers from findCommand stay
  // valid. The flag after the argument list picks the worker pool when true.
  static const std::vector<Command> table = {
      {"db_read", {}, true, dbRead},
      {"db_write", {"patch"}, true, dbWrite},
      {"db_stats", {}, true, dbStats},
      {"db_is_empty", {}, true, dbIsEmpty},
      {"flush_db", {}, true, flushDb},
      {"save_receipt", {"id", "data"}, true, saveReceipt},
      {"read_receipt", {"name"}, true, readReceipt},
      {"delete_receipt", {"name"}, false, deleteReceipt},
      {"purge_receipts", {}, true, purgeReceipts},
      {"save_backup", {"content", "date"}, true, saveBackup},
      {"save_file", {"content", "filename"}, true, saveFile},
      {"save_file_base64", {"contentB64", "filename"}, true, saveFileBase64},
      {"log_error", {"entry"}, false, logError},
      {"export_error_log", {}, false, exportErrorLog},
      {"share_file", {"path", "mime", "title"}, false, shareFile},
      {"install_stamp", {}, false, installStamp},
  };
  return table;
}

const Command* findCommand(std::string_view name) {
  for (const auto& c : commandTable())
    if (name == c.name) return &c;
  return nullptr;
}

std::optional<std::string> checkArguments(const Command& command, const Json& args) {
  if (!args.isObject() && !args.isNull())
    return std::string("invalid args for command ") + command.name + ": expected an object";
  // Stops at the first misfit in the table's order; keys the table does not list are let through.
  for (const char* a : command.args) {
    const Json* v = args.find(a);
    if (!v) return std::string("invalid args for command ") + command.name + ": missing required key " + a;
    if (!v->isString())
      return std::string("invalid args for command ") + command.name + ": key " + a + " must be a string";
  }
  return std::nullopt;
}

Json runCommand(std::string_view name, const Json& args) {
  const Command* c = findCommand(name);
  if (!c) throw CommandError("unknown command: " + std::string(name));
  if (auto err = checkArguments(*c, args)) throw CommandError(*err);
  // Null arguments become an empty object, so a body can look up keys without a case for null.
  return c->body(args.isNull() ? Json::object() : args);
}

}  // namespace tolvar::host
