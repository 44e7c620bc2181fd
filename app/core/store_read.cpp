// Reading a db_read result into the document and the rows it came from, in one pass over its text.
#include "core/state_store.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "core/json_sax.hpp"
#include "core/store_detail.hpp"
#include "core/text_hash.hpp"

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
  Json data;  // when it is not text
  // When the data is text: read once where the reader has it in view,
  // hashed and parsed there, never copied (only the text of a record that
  // cannot be read is kept).
  bool dataIsText = false;
  bool dataIsEmptyObject = false;  // the text is "{}"
  uint64_t dataHash = 0;
  size_t dataSize = 0;
  Json record;      // the record read from the text
  bool readable = false;
  Json unreadable;  // the text, when it could not be read
  const std::string* updated = nullptr;
  Json updatedValue;  // the stamp as a value, when the reader has one
  Json deleted;
};

// What a row's text is compared by: the hash and length of the text as a
// string literal's body (escaped as JSON.stringify escapes it), which is how
// the read carries it and how a row written from a record is compared with
// it (StoreRow::sameContent), so a record read without decoding its text
// needs no second pass over it.
void hashBody(RawRow& row, std::string_view text) { row.dataHash = literalTextHash(text, row.dataSize); }

void takeDataText(RawRow& row, std::string_view text) {
  row.data = Json();
  row.dataIsText = true;
  row.dataIsEmptyObject = text == "{}";
  hashBody(row, text);
  row.unreadable = Json();
  try {
    row.record = Json::parse(text);
    row.readable = true;
  } catch (const JsonError&) {
    row.record = Json();
    row.readable = false;
    row.unreadable = Json(text);
  }
}

// The same for a record read straight from the literal's body.
void takeDataRecord(RawRow& row, std::string_view body, Json record) {
  row.data = Json();
  row.dataIsText = true;
  row.dataIsEmptyObject = body == "{}";
  bool lead = false;  // a byte that may begin a lone surrogate
  const uint64_t hash = textHash64Seeing(body, 0xED, lead);
  if (lead) {
    // It may hold a lone surrogate as its bytes, which the escaped form
    // writes as an escape: hashed from the text itself.
    std::string text;
    text.reserve(body.size());
    for (size_t i = 0; i < body.size(); ++i) {
      if (body[i] == '\\') ++i;  // \" is the only escape such a body has
      text.push_back(body[i]);
    }
    hashBody(row, text);
  } else {
    // Plain bytes and \" only: the body is its text's escaped form already.
    row.dataHash = hash;
    row.dataSize = body.size();
  }
  row.unreadable = Json();
  row.record = std::move(record);
  row.readable = true;
}

// A collection's records as they are read, filled straight into the
// chunks of the array they become: no vector of them all (and its copies as
// it grows) on the way.
class ItemChunks {
 public:
  void push_back(Json v) {
    if (fill_ == JsonList::kChunkSize || !last_) {
      auto chunk = std::make_shared<JsonList::Chunk>();
      last_ = chunk.get();
      chunks_.push_back(std::move(chunk));
      fill_ = 0;
    }
    (*last_)[fill_++] = std::move(v);
    ++size_;
  }
  Json back() const { return (*last_)[fill_ - 1]; }
  Json take() {
    last_ = nullptr;
    fill_ = 0;
    const size_t n = size_;
    size_ = 0;
    return Json::fromChunks(JsonList(std::move(chunks_), n));
  }

 private:
  std::vector<JsonList::ChunkPtr> chunks_;
  JsonList::Chunk* last_ = nullptr;
  size_t fill_ = 0, size_ = 0;
};

void addReadRow(ReadResult& out, std::vector<ItemChunks>& collections, ItemChunks& tombstones, RawRow& row) {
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
  std::shared_ptr<StoreRow> stored = makeRow(collection, id, Json(), Json(), textOrNull(deleted), Json());
  stored->hasText = true;
  if (row.dataIsText) {
    stored->textHash = row.dataHash;
    stored->textSize = static_cast<uint32_t>(row.dataSize);
  } else {
    stored->setText("");
  }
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
    const bool seeds = !id.empty() && row.dataIsEmptyObject;
    if (seeds) stored->source = tombstones.back();
    out.seeds[kTombstoneSegment].push_back(seeds ? stored : nullptr);
    return;
  }
  if (!row.readable) {
    stored->updatedAt = updatedValue();
    // No record stands for this row: it keeps its text.
    stored->data = row.dataIsText ? row.unreadable : Json("");
    out.warnings.push_back({"Skipping unreadable record", collection + " " + id});
    return;
  }
  Json record = std::move(row.record);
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
  void row(RawRow& r) { addReadRow(out_, collections_, tombstones_, r); }
  void setting(const std::string& name, const Json& text) { settings_.emplace_back(name, text); }
  ReadResult finish() {
    JsonMembers doc;
    for (size_t i = 0; i < COLLECTIONS.size(); ++i)
      doc.emplace_back(std::string(COLLECTIONS[i]), collections_[i].take());
    doc.emplace_back(std::string(DELETED_KEY), tombstones_.take());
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
  std::vector<ItemChunks> collections_;
  ItemChunks tombstones_;
  std::vector<std::pair<std::string, Json>> settings_;
};

// Reads a db_read result (or arguments that carry one under "read") in one
// pass: rows and settings are taken as they stream by, and only the records'
// own texts are parsed into values.
class ReadHandler {
 public:
  explicit ReadHandler(bool wrapped, ReadBuilder* shared = nullptr)
      : builder(shared ? *shared : own_), wrapped_(wrapped) {}
  ReadHandler(const ReadHandler&) = delete;
  ReadHandler& operator=(const ReadHandler&) = delete;

  bool Null() { return scalar(Json()); }
  bool Bool(bool b) { return scalar(Json(b)); }
  bool Int(int i) { return scalar(Json(i)); }
  bool Uint(unsigned u) { return scalar(Json(u)); }
  bool Int64(int64_t i) { return scalar(Json(static_cast<double>(i))); }
  bool Uint64(uint64_t u) { return scalar(Json(static_cast<double>(u))); }
  bool Double(double d) { return scalar(Json(d)); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
  // A row's data is read straight from the read text when its record's text
  // needs no decoding (nearly every record); otherwise String() has it
  // decoded.
  size_t rawString(const char* p, const char* end) {
    if (stack_.empty() || stack_.back() != Frame::Row || rowKey_ != RowKey::Data) return 0;
    Json record;
    size_t used = 0;
    if (!Json::parseInLiteral(std::string_view(p, static_cast<size_t>(end - p)), record, used)) return 0;
    takeDataRecord(row_, std::string_view(p, used - 1), std::move(record));
    return used;
  }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    if (stack_.empty()) return notARead();
    const Frame f = stack_.back();
    if (f == Frame::Row) {
      // The row's texts go to buffers kept from row to row; only the data
      // becomes a value here.
      if (rowKey_ == RowKey::Collection) {
        collection_.assign(s, n);
        row_.collection = &collection_;
      } else if (rowKey_ == RowKey::Id) {
        id_.assign(s, n);
        row_.id = &id_;
      } else if (rowKey_ == RowKey::UpdatedAt) {
        updated_.assign(s, n);
        row_.updated = &updated_;
        row_.updatedValue = Json();
      } else if (rowKey_ == RowKey::Data) {
        // Handled here while the text is in view: hashed and parsed once.
        takeDataText(row_, std::string_view(s, n));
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
    rowKey_ = rowKeyOf(key_);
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

  // Rows read one by one out of a streamed text (ReadStream): the handler
  // stands inside the records array of the read result, and each row is
  // read as a whole value.
  void beginRows() {
    stack_.assign({Frame::Read, Frame::Records});
    key_.clear();
    rowKey_ = RowKey::Other;
    row_ = RawRow{};
  }
  void endRows() {
    stack_.clear();
    key_.clear();
    rowKey_ = RowKey::Other;
    row_ = RawRow{};
  }

 private:
  ReadBuilder own_;

 public:
  ReadBuilder& builder;
  std::string today;
  bool sawRead = false;
  bool rootNotObject = false;

 private:
  enum class Frame : uint8_t { Wrapper, Read, Records, Row, Settings, Skip };
  // A row's columns, told apart once when their name is read.
  enum class RowKey : uint8_t { Other, Collection, Id, Data, UpdatedAt, DeletedAt };
  static RowKey rowKeyOf(std::string_view k) {
    switch (k.size()) {
      case 2: return k == "id" ? RowKey::Id : RowKey::Other;
      case 4: return k == "data" ? RowKey::Data : RowKey::Other;
      case 10:
        return k == "collection" ? RowKey::Collection
               : k == "updated_at" ? RowKey::UpdatedAt
               : k == "deleted_at" ? RowKey::DeletedAt
                                   : RowKey::Other;
      default: return RowKey::Other;
    }
  }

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
        if (rowKey_ == RowKey::Collection) row_.collection = nullptr;
        else if (rowKey_ == RowKey::Id) row_.id = nullptr;
        else if (rowKey_ == RowKey::Data) {
          row_.data = std::move(v);
          row_.dataIsText = false;
        }
        else if (rowKey_ == RowKey::UpdatedAt) row_.updated = nullptr;
        else if (rowKey_ == RowKey::DeletedAt) row_.deleted = std::move(v);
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
  RowKey rowKey_ = RowKey::Other;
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

void addRead(const Json& read, ReadBuilder& b) {
  if (!read.isObject()) throw JsonError("the read result is not an object");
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
      const Json& data = row.get("data");
      raw.data = data;
      if (data.isString()) takeDataText(raw, data.asString());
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
    for (const auto& [name, text] : settings.members()) b.setting(name.str(), text);
}

ReadResult documentFromRead(const Json& read) {
  ReadBuilder b;
  addRead(read, b);
  return b.finish();
}

ReadResult documentFromReadText(std::string_view text) { return readText(text, false, nullptr); }

ReadResult documentFromReadArguments(std::string_view argsJson, std::string& today) {
  return readText(argsJson, true, &today);
}

// ---------------------------------------------------------------------------
// Reading in parts

namespace {

// Accepts any well-formed text: the skeleton of a streamed read is checked
// with it before it is read for real, so that a reader that gives up half
// way has changed nothing.
struct AnyText {
  bool Null() { return true; }
  bool Bool(bool) { return true; }
  bool Int(int) { return true; }
  bool Uint(unsigned) { return true; }
  bool Int64(int64_t) { return true; }
  bool Uint64(uint64_t) { return true; }
  bool Double(double) { return true; }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return true; }
  bool String(const char*, rapidjson::SizeType, bool) { return true; }
  bool Key(const char*, rapidjson::SizeType, bool) { return true; }
  bool StartObject() { return true; }
  bool EndObject(rapidjson::SizeType) { return true; }
  bool StartArray() { return true; }
  bool EndArray(rapidjson::SizeType) { return true; }
};

// Reads the text around the streamed rows into `b`, as readText reads a
// whole text.
void readSkeleton(std::string_view text, bool wrapped, ReadBuilder& b, std::string* today) {
  std::string scratch;
  AnyText any;
  if (jsonsax::QuickReader<AnyText>(text, any, scratch).read()) {
    ReadHandler h(wrapped, &b);
    jsonsax::QuickReader<ReadHandler>(text, h, scratch).read();
    if (h.rootNotObject) throw JsonError("the read result is not an object");
    if (!h.sawRead) throw JsonError("the arguments carry no read result");
    if (today) *today = h.today;
    return;
  }
  {
    rapidjson::MemoryStream ms(text.data(), text.size());
    rapidjson::Reader reader;
    const rapidjson::ParseResult r = reader.Parse<rapidjson::kParseStopWhenDoneFlag>(ms, any);
    if (r.IsError() && r.Code() == rapidjson::kParseErrorStringUnicodeSurrogateInvalid) {
      const Json all = Json::parse(text);
      if (!all.isObject()) throw JsonError("the read result is not an object");
      if (today && all.get("today").isString()) *today = all.get("today").asString();
      if (wrapped && !all.has("read")) throw JsonError("the arguments carry no read result");
      addRead(wrapped ? all.get("read") : all, b);
      return;
    }
    if (r.IsError())
      throw JsonError(std::string(rapidjson::GetParseError_En(r.Code())) + " at offset " + std::to_string(r.Offset()));
    for (size_t i = ms.Tell(); i < text.size(); ++i)
      if (text[i] != ' ' && text[i] != '\n' && text[i] != '\r' && text[i] != '\t')
        throw JsonError("unexpected text after the read result at offset " + std::to_string(i));
  }
  ReadHandler h(wrapped, &b);
  rapidjson::MemoryStream ms(text.data(), text.size());
  rapidjson::Reader reader;
  reader.Parse<rapidjson::kParseStopWhenDoneFlag>(ms, h);
  if (h.rootNotObject) throw JsonError("the read result is not an object");
  if (!h.sawRead) throw JsonError("the arguments carry no read result");
  if (today) *today = h.today;
}

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace

// The stream splits the text into rows, read as they complete, and the
// skeleton: every other byte, the rows of the records array and the commas
// after them left out, read at the end. A scanner follows the structure as
// far as telling which array holds the rows: the array under "records" in
// the read object (the root, or the root's "read"), the key written plainly.
// A row the quick reader does not take, or anything else in that array, ends
// the streaming: it and all that follows go to the skeleton, which the
// whole reader then reads as it would have.
struct ReadStream::State {
  enum class Role : uint8_t { Wrapper, Read, Records, Other };
  struct Frame {
    bool object;
    Role role;
    bool expectKey;
    std::string key;  // the last key, as written
  };

  explicit State(bool w) : wrapped(w), rows(false, &builder) { rows.beginRows(); }

  bool wrapped;
  ReadBuilder builder;
  ReadHandler rows;
  std::string scratch;
  std::string pending;  // bytes not yet taken
  std::string skeleton;
  std::vector<Frame> stack;
  bool streaming = true;
  bool dropComma = false;  // after a streamed row: its comma is left out too

  // The end of the string starting at text[i] (its quote), or npos.
  static size_t stringEnd(std::string_view text, size_t i) {
    for (size_t j = i + 1; j < text.size(); ++j) {
      const char c = text[j];
      if (c == '\\') {
        ++j;
        continue;
      }
      if (c == '"') return j + 1;
    }
    return std::string::npos;
  }
  // The end of the object or array starting at text[i], or npos.
  static size_t valueEnd(std::string_view text, size_t i) {
    int depth = 0;
    for (size_t j = i; j < text.size(); ++j) {
      const char c = text[j];
      if (c == '"') {
        const size_t e = stringEnd(text, j);
        if (e == std::string::npos) return e;
        j = e - 1;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) return j + 1;
      }
    }
    return std::string::npos;
  }

  bool inRecords() const { return !stack.empty() && !stack.back().object && stack.back().role == Role::Records; }

  // Takes what can be taken of `text` and answers how many bytes it took;
  // what is left is an incomplete row or string, to be read again from its
  // start once more bytes have come.
  size_t scan(std::string_view text) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
      const char c = text[i];
      if (isSpace(c)) {
        skeleton.push_back(c);
        ++i;
        continue;
      }
      if (dropComma) {
        dropComma = false;
        if (c == ',') {
          ++i;
          continue;
        }
      }
      if (streaming && inRecords() && c != ']') {
        if (c != '{') {
          streaming = false;
          continue;
        }
        const size_t e = valueEnd(text, i);
        if (e == std::string::npos) break;
        const std::string_view row(text.data() + i, e - i);
        if (jsonsax::QuickReader<ReadHandler>(row, rows, scratch).read()) {
          dropComma = true;
          i = e;
          continue;
        }
        rows.beginRows();
        streaming = false;
        continue;  // the row goes to the skeleton
      }
      if (c == '"') {
        const size_t e = stringEnd(text, i);
        if (e == std::string::npos) break;
        if (!stack.empty() && stack.back().object && stack.back().expectKey) {
          stack.back().key.assign(text.data() + i + 1, e - i - 2);
          stack.back().expectKey = false;
        }
        skeleton.append(text.data() + i, e - i);
        i = e;
        continue;
      }
      if (c == '{' || c == '[') {
        Role role = Role::Other;
        if (stack.empty()) {
          if (c == '{') role = wrapped ? Role::Wrapper : Role::Read;
        } else {
          const Frame& top = stack.back();
          if (c == '{' && top.object && top.role == Role::Wrapper && top.key == "read") role = Role::Read;
          if (c == '[' && top.object && top.role == Role::Read && top.key == "records") role = Role::Records;
        }
        stack.push_back(Frame{c == '{', role, c == '{', {}});
      } else if (c == '}' || c == ']') {
        if (!stack.empty()) stack.pop_back();
      } else if (c == ',' && !stack.empty() && stack.back().object) {
        stack.back().expectKey = true;
      }
      skeleton.push_back(c);
      ++i;
    }
    return i;
  }
};

ReadStream::ReadStream(bool wrapped) : s_(std::make_unique<State>(wrapped)) {}
ReadStream::~ReadStream() = default;

void ReadStream::feed(std::string_view part) {
  State& s = *s_;
  // A part is read where it lies: only an incomplete row or string at its
  // end is copied, to be completed from the next part. Engine memory never
  // shrinks, so a second copy of every part would stay as room for good.
  while (!part.empty()) {
    if (s.pending.empty()) {
      const size_t took = s.scan(part);
      s.pending.assign(part.data() + took, part.size() - took);
      break;
    }
    // The incomplete row grows by as much again as it holds (at least 4 KB)
    // each time it is read again, so a row that spans many parts is read
    // a few times over, not once a part.
    const size_t n = std::min(part.size(), std::max(s.pending.size(), size_t{4096}));
    s.pending.append(part.data(), n);
    part.remove_prefix(n);
    s.pending.erase(0, s.scan(s.pending));
  }
  // A long row's room is kept only while it is needed.
  if (s.pending.capacity() > (size_t{1} << 20) && s.pending.size() < s.pending.capacity() / 4) s.pending.shrink_to_fit();
}

size_t ReadStream::heldBytes() const { return s_->pending.size() + s_->skeleton.size(); }

ReadResult ReadStream::finish(std::string* today) {
  State& s = *s_;
  s.skeleton += s.pending;
  s.pending.clear();
  s.rows.endRows();
  readSkeleton(s.skeleton, s.wrapped, s.builder, today);
  return s.builder.finish();
}

}  // namespace tolvar
