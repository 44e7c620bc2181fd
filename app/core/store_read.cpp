// Reading a db_read result into the document and the rows it came from, in one pass over its text.
#include "core/state_store.hpp"

#include <cstdio>

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "core/json_sax.hpp"
#include "core/store_detail.hpp"

namespace tolvar {

using namespace store_detail;

namespace {

// One row of a read result as it was read. The collection, id and stamp are
// texts or absent (null, or something else, which no store writes); the
// stamp may come with its value already made. `data` and `deleted` are the
// values read.
struct RawRow {
  const std::string* collection = nullptr;
  const std::string* id = nullptr;
  Json data;
  const std::string* updated = nullptr;
  Json updatedValue;  // the stamp as a value, when the reader has one
  Json deleted;
};

void addReadRow(ReadResult& out, std::vector<JsonArray>& collections, JsonArray& tombstones, const RawRow& row) {
  const Json& data = row.data;
  const Json& deleted = row.deleted;
  if (!row.collection || !row.id) return;
  const std::string& collection = *row.collection;
  const std::string& id = *row.id;
  const int index = collectionIndex(collection);
  // Rows of collections this release does not know stay in the store
  // untouched: they are not part of the snapshot, so no write removes them.
  if (index < 0) return;
  auto updatedValue = [&row]() -> Json {
    if (!row.updated) return Json();
    return row.updatedValue.isString() ? row.updatedValue : Json(*row.updated);
  };
  std::shared_ptr<StoreRow> stored =
      makeRow(collection, id, data.isString() ? data : Json(""), Json(), textOrNull(deleted), Json());
  stored->hasText = true;
  out.rows.push_back(stored);
  if (deleted.isString()) {
    stored->updatedAt = updatedValue();
    JsonMembers t;
    t.reserve(4);
    t.emplace_back("collection", Json(collection));
    t.emplace_back("id", Json(id));
    if (row.updated) t.emplace_back("updatedAt", stored->updatedAt);
    t.emplace_back("deletedAt", deleted);
    tombstones.push_back(Json::object(std::move(t)));
    const bool seeds = !id.empty() && stored->data.asString() == "{}";
    if (seeds) stored->source = tombstones.back();
    out.seeds[kTombstoneSegment].push_back(seeds ? stored : nullptr);
    return;
  }
  Json record;
  try {
    if (!data.isString()) throw JsonError("no data");
    record = Json::parse(data.asString());
  } catch (const JsonError&) {
    stored->updatedAt = updatedValue();
    out.warnings.push_back({"Skipping unreadable record", collection + " " + id});
    return;
  }
  // The row's stamp shares the record's own when the texts agree, as they
  // do for every row this program wrote.
  const Json& recordStamp = record.get("updatedAt");
  if (row.updated && recordStamp.isString() && recordStamp.asString() == *row.updated)
    stored->updatedAt = recordStamp;
  else
    stored->updatedAt = updatedValue();
  if (!isTruthy(record.get("id"))) {
    out.warnings.push_back({"Skipping record with no id", collection + " " + id});
    return;
  }
  const std::string* rid = recordIdOf(record);
  const bool seeds = rid && *rid == id && textOrNull(recordStamp) == stored->updatedAt;
  if (seeds) stored->source = record;
  collections[static_cast<size_t>(index)].push_back(std::move(record));
  out.seeds[static_cast<size_t>(index)].push_back(seeds ? stored : nullptr);
}

// Builds the document from the rows and settings once they are read.
class ReadBuilder {
 public:
  ReadBuilder() : collections_(COLLECTIONS.size()) {}
  void row(const RawRow& r) { addReadRow(out_, collections_, tombstones_, r); }
  void setting(const std::string& name, const Json& text) { settings_.emplace_back(name, text); }
  ReadResult finish() {
    JsonMembers doc;
    for (size_t i = 0; i < COLLECTIONS.size(); ++i)
      doc.emplace_back(std::string(COLLECTIONS[i]), Json::array(std::move(collections_[i])));
    doc.emplace_back(std::string(DELETED_KEY), Json::array(std::move(tombstones_)));
    for (const auto& [name, text] : settings_) {
      if (!text.isString()) {
        out_.warnings.push_back({"Skipping unreadable setting", name});
        continue;
      }
      out_.settings[name] = text.asString();
      // A settings row under a collection's name cannot have come from this
      // program; reading it would replace the collection and the next write
      // would delete its records. It is left out (and so removed).
      if (!isStoredSettingKey(name)) continue;
      try {
        Json value = Json::parse(text.asString());
        bool replaced = false;
        for (auto& m : doc)
          if (m.first == name) {
            m.second = value;
            replaced = true;
          }
        if (!replaced) doc.emplace_back(name, std::move(value));
      } catch (const JsonError&) {
        out_.warnings.push_back({"Skipping unreadable setting", name});
      }
    }
    out_.document = Json::object(std::move(doc));
    return std::move(out_);
  }
  void reserve(size_t n) { out_.rows.reserve(n); }

 private:
  ReadResult out_;
  std::vector<JsonArray> collections_;
  JsonArray tombstones_;
  std::vector<std::pair<std::string, Json>> settings_;
};

// Reads a db_read result (or arguments that carry one under "read") in one
// pass: rows and settings are taken as they stream by, and only the records'
// own texts are parsed into values.
class ReadHandler {
 public:
  explicit ReadHandler(bool wrapped) : wrapped_(wrapped) {}

  bool Null() { return scalar(Json()); }
  bool Bool(bool b) { return scalar(Json(b)); }
  bool Int(int i) { return scalar(Json(i)); }
  bool Uint(unsigned u) { return scalar(Json(u)); }
  bool Int64(int64_t i) { return scalar(Json(static_cast<double>(i))); }
  bool Uint64(uint64_t u) { return scalar(Json(static_cast<double>(u))); }
  bool Double(double d) { return scalar(Json(d)); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    if (stack_.empty()) return notARead();
    const Frame f = stack_.back();
    if (f == Frame::Row) {
      // The row's texts go to buffers kept from row to row; only the data
      // becomes a value here.
      if (key_ == "collection") {
        collection_.assign(s, n);
        row_.collection = &collection_;
      } else if (key_ == "id") {
        id_.assign(s, n);
        row_.id = &id_;
      } else if (key_ == "updated_at") {
        updated_.assign(s, n);
        row_.updated = &updated_;
        row_.updatedValue = Json();
      } else {
        return scalar(Json(std::string(s, n)));
      }
      return true;
    }
    if (f == Frame::Settings || (f == Frame::Wrapper && key_ == "today")) return scalar(Json(std::string(s, n)));
    return true;
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    key_.assign(s, n);
    return true;
  }
  bool StartObject() {
    if (stack_.empty()) {
      stack_.push_back(wrapped_ ? Frame::Wrapper : Frame::Read);
      if (!wrapped_) sawRead = true;
    } else if (stack_.back() == Frame::Wrapper && key_ == "read") {
      stack_.push_back(Frame::Read);
      sawRead = true;
    } else if (stack_.back() == Frame::Read && key_ == "settings") {
      stack_.push_back(Frame::Settings);
    } else if (stack_.back() == Frame::Records) {
      stack_.push_back(Frame::Row);
      row_ = RawRow{};
    } else {
      if (stack_.back() == Frame::Row || stack_.back() == Frame::Settings) scalar(Json::object());
      stack_.push_back(Frame::Skip);
    }
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    const Frame f = stack_.back();
    stack_.pop_back();
    if (f == Frame::Row) builder.row(row_);
    return true;
  }
  bool StartArray() {
    if (stack_.empty()) return notARead();
    if (stack_.back() == Frame::Read && key_ == "records") {
      stack_.push_back(Frame::Records);
    } else {
      if (stack_.back() == Frame::Row || stack_.back() == Frame::Settings) scalar(Json::array());
      stack_.push_back(Frame::Skip);
    }
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    stack_.pop_back();
    return true;
  }

  ReadBuilder builder;
  std::string today;
  bool sawRead = false;
  bool rootNotObject = false;

 private:
  enum class Frame : uint8_t { Wrapper, Read, Records, Row, Settings, Skip };

  bool notARead() {
    rootNotObject = true;
    return false;
  }
  bool scalar(Json v) {
    if (stack_.empty()) return notARead();
    switch (stack_.back()) {
      case Frame::Row:
        // A later column of the same name replaces the earlier one, as the
        // value parser keeps the last of repeated keys.
        if (key_ == "collection") row_.collection = nullptr;
        else if (key_ == "id") row_.id = nullptr;
        else if (key_ == "data") row_.data = std::move(v);
        else if (key_ == "updated_at") row_.updated = nullptr;
        else if (key_ == "deleted_at") row_.deleted = std::move(v);
        break;
      case Frame::Settings:
        builder.setting(key_, v);
        break;
      case Frame::Wrapper:
        if (key_ == "today" && v.isString()) today = v.asString();
        break;
      default:
        break;
    }
    return true;
  }

  bool wrapped_;
  std::vector<Frame> stack_;
  std::string key_;
  RawRow row_;
  std::string collection_, id_, updated_;
};

ReadResult readText(std::string_view text, bool wrapped, std::string* today) {
  {
    // The quick reader takes well-formed texts; anything it leaves is read
    // again from the start below, which gives the exact error or value.
    ReadHandler quick(wrapped);
    std::string scratch;
    if (jsonsax::QuickReader<ReadHandler>(text, quick, scratch).read() && quick.sawRead) {
      if (today) *today = quick.today;
      return quick.builder.finish();
    }
  }
  ReadHandler h(wrapped);
  rapidjson::MemoryStream ms(text.data(), text.size());
  rapidjson::Reader reader;
  const rapidjson::ParseResult r = reader.Parse<rapidjson::kParseStopWhenDoneFlag>(ms, h);
  if (h.rootNotObject) throw JsonError("the read result is not an object");
  if (r.IsError() && r.Code() == rapidjson::kParseErrorStringUnicodeSurrogateInvalid) {
    // A lone surrogate escape: the value parser keeps those, so the text
    // takes the slower road through it.
    const Json all = Json::parse(text);
    if (today && all.get("today").isString()) *today = all.get("today").asString();
    return documentFromRead(wrapped ? all.get("read") : all);
  }
  if (r.IsError())
    throw JsonError(std::string(rapidjson::GetParseError_En(r.Code())) + " at offset " + std::to_string(r.Offset()));
  for (size_t i = ms.Tell(); i < text.size(); ++i)
    if (text[i] != ' ' && text[i] != '\n' && text[i] != '\r' && text[i] != '\t')
      throw JsonError("unexpected text after the read result at offset " + std::to_string(i));
  if (!h.sawRead) throw JsonError("the arguments carry no read result");
  if (today) *today = h.today;
  return h.builder.finish();
}

}  // namespace

ReadResult documentFromRead(const Json& read) {
  if (!read.isObject()) throw JsonError("the read result is not an object");
  ReadBuilder b;
  const Json& records = read.get("records");
  if (records.isArray()) {
    b.reserve(records.size());
    for (const Json& row : records.items()) {
      const Json& collection = row.get("collection");
      const Json& id = row.get("id");
      const Json& updated = row.get("updated_at");
      RawRow raw;
      raw.collection = collection.isString() ? &collection.asString() : nullptr;
      raw.id = id.isString() ? &id.asString() : nullptr;
      raw.data = row.get("data");
      if (updated.isString()) {
        raw.updated = &updated.asString();
        raw.updatedValue = updated;
      }
      raw.deleted = row.get("deleted_at");
      b.row(raw);
    }
  }
  const Json& settings = read.get("settings");
  if (settings.isObject())
    for (const auto& [name, text] : settings.members()) b.setting(name, text);
  return b.finish();
}

ReadResult documentFromReadText(std::string_view text) { return readText(text, false, nullptr); }

ReadResult documentFromReadArguments(std::string_view argsJson, std::string& today) {
  return readText(argsJson, true, &today);
}

}  // namespace tolvar
