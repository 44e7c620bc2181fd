#include "host/patch.hpp"

#include "core/json.hpp"
#include "host/commands.hpp"

namespace tolvar::host {

namespace {

[[noreturn]] void bad(const std::string& what) { throw CommandError("invalid patch: " + what); }

std::string at(const char* list, size_t index) { return std::string(list) + "[" + std::to_string(index) + "]"; }

const std::string& requiredText(const Json& obj, const char* key, const std::string& where) {
  const Json* v = obj.find(key);
  if (!v) bad("missing field `" + std::string(key) + "` in " + where);
  if (!v->isString()) bad(where + "." + key + " must be a string");
  return v->asString();
}

std::optional<std::string> optionalText(const Json& obj, const char* key, const std::string& where) {
  const Json* v = obj.find(key);
  if (!v || v->isNull()) return std::nullopt;
  if (!v->isString()) bad(where + "." + key + " must be a string or null");
  return v->asString();
}

const Json* optionalMember(const Json& patch, const char* key, Json::Type type, const char* typeName) {
  const Json* v = patch.find(key);
  if (!v) return nullptr;
  if (v->type() != type) bad(std::string(key) + " must be " + typeName);
  return v;
}

const Json& objectItem(const Json& item, const std::string& where) {
  if (!item.isObject()) bad(where + " must be an object");
  return item;
}

}  // namespace

Patch parsePatch(std::string_view text) {
  Json root;
  try {
    root = Json::parse(text);
  } catch (const JsonError& e) {
    bad(e.what());
  }
  if (!root.isObject()) bad("expected an object");

  Patch p;
  if (const Json* ups = optionalMember(root, "upserts", Json::Type::Array, "an array")) {
    p.upserts.reserve(ups->size());
    for (size_t i = 0; i < ups->size(); ++i) {
      const std::string where = at("upserts", i);
      const Json& row = objectItem((*ups)[i], where);
      RecordRow r;
      r.collection = requiredText(row, "collection", where);
      r.id = requiredText(row, "id", where);
      r.data = requiredText(row, "data", where);
      r.updatedAt = optionalText(row, "updated_at", where);
      r.deletedAt = optionalText(row, "deleted_at", where);
      p.upserts.push_back(std::move(r));
    }
  }
  if (const Json* dels = optionalMember(root, "deletes", Json::Type::Array, "an array")) {
    p.deletes.reserve(dels->size());
    for (size_t i = 0; i < dels->size(); ++i) {
      const std::string where = at("deletes", i);
      const Json& key = objectItem((*dels)[i], where);
      p.deletes.push_back({requiredText(key, "collection", where), requiredText(key, "id", where)});
    }
  }
  if (const Json* settings = optionalMember(root, "settings", Json::Type::Object, "an object")) {
    p.settings.reserve(settings->size());
    for (const auto& [name, value] : settings->members()) {
      if (!value.isString()) bad("settings." + name + " must be a string");
      p.settings.emplace_back(name, value.asString());
    }
  }
  if (const Json* removed = optionalMember(root, "settings_removed", Json::Type::Array, "an array")) {
    p.settingsRemoved.reserve(removed->size());
    for (size_t i = 0; i < removed->size(); ++i) {
      if (!(*removed)[i].isString()) bad(at("settings_removed", i) + " must be a string");
      p.settingsRemoved.push_back((*removed)[i].asString());
    }
  }
  return p;
}

}  // namespace tolvar::host
