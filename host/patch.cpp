/*
 * Reads the JSON text of a patch into a Patch in one of two ways. parsePatch first tries a single
 * pass in which PatchReader fills the lists straight from RapidJSON events, over a copy of the
 * text that the Patch holds in its buffer. When that pass refuses a text it gives no reason, and
 * the same text is read again through a Json value, which either yields the Patch or throws a
 * CommandError saying what is wrong. A rule changed in one reading therefore has to be changed in
 * the other, or the result depends on which one answered.
 */
#include "host/patch.hpp"

#include <rapidjson/reader.h>

#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "core/json.hpp"
#include "host/commands.hpp"

namespace tolvar::host {

namespace {

[[noreturn]] void bad(const std::string& what) { throw CommandError("invalid patch: " + what); }

// Where a member sits, as the messages name it: "upserts[1]". Only built
// when something is wrong, so a large patch costs no text per row.
struct Where {
  const char* list;
  size_t index;
  std::string text() const { return std::string(list) + "[" + std::to_string(index) + "]"; }
};

// Absence and a wrong type get different messages: a second row without data gives "missing field"
// with upserts[1], one with a number there gives "upserts[1].data must be a string". Null counts
// as a wrong type.
std::string_view requiredText(const Json& obj, const char* key, const Where& where) {
  const Json* v = obj.find(key);
  if (!v) bad("missing field `" + std::string(key) + "` in " + where.text());
  if (!v->isString()) bad(where.text() + "." + key + " must be a string");
  return v->asString();
}

// Absent and null both mean no value here, unlike in requiredText.
std::optional<std::string_view> optionalText(const Json& obj, const char* key, const Where& where) {
  const Json* v = obj.find(key);
  if (!v || v->isNull()) return std::nullopt;
  if (!v->isString()) bad(where.text() + "." + key + " must be a string or null");
  return std::string_view(v->asString());
}

// An absent member gives nullptr and leaves its list empty, but null is refused as a wrong type:
// "settings":null throws "settings must be an object".
const Json* optionalMember(const Json& patch, const char* key, Json::Type type, const char* typeName) {
  const Json* v = patch.find(key);
  if (!v) return nullptr;
  if (v->type() != type) bad(std::string(key) + " must be " + typeName);
  return v;
}

const Json& objectItem(const Json& item, const Where& where) {
  if (!item.isObject()) bad(where.text() + " must be an object");
  return item;
}

}  // namespace

Patch parsePatchViaJson(std::string_view text) {
  Json root;
  try {
    root = Json::parse(text);
  } catch (const JsonError& e) {
    bad(e.what());
  }
  if (!root.isObject()) bad("expected an object");

  Patch p;
  p.source = root;
  if (const Json* ups = optionalMember(root, "upserts", Json::Type::Array, "an array")) {
    p.upserts.reserve(ups->size());
    for (size_t i = 0; i < ups->size(); ++i) {
      const Where where{"upserts", i};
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
      const Where where{"deletes", i};
      const Json& key = objectItem((*dels)[i], where);
      p.deletes.push_back({requiredText(key, "collection", where), requiredText(key, "id", where)});
    }
  }
  if (const Json* settings = optionalMember(root, "settings", Json::Type::Object, "an object")) {
    p.settings.reserve(settings->size());
    for (const auto& [name, value] : settings->members()) {
      if (!value.isString()) bad("settings." + name.str() + " must be a string");
      p.settings.emplace_back(name, value.asString());
    }
  }
  if (const Json* removed = optionalMember(root, "settings_removed", Json::Type::Array, "an array")) {
    p.settingsRemoved.reserve(removed->size());
    for (size_t i = 0; i < removed->size(); ++i) {
      if (!(*removed)[i].isString()) bad(Where{"settings_removed", i}.text() + " must be a string");
      p.settingsRemoved.push_back((*removed)[i].asString());
    }
  }
  return p;
}


namespace {

// RapidJSON events straight into a Patch. Any event the patch shape does not
// allow ends the reading (the handler answers false), and so does anything
// the Json reading treats specially: a repeated member name of the patch's
// own shape (the Json value keeps the last) and nesting deeper than the
// Json value allows. The Json reading then gives the answer or the message.
class PatchReader {
 public:
  explicit PatchReader(Patch& p) : p_(p) {}

  bool Null() { return value(Kind::Null); }
  bool Bool(bool) { return value(Kind::Other); }
  bool Int(int) { return value(Kind::Other); }
  bool Uint(unsigned) { return value(Kind::Other); }
  bool Int64(int64_t) { return value(Kind::Other); }
  bool Uint64(uint64_t) { return value(Kind::Other); }
  bool Double(double) { return value(Kind::Other); }
  // With numbers read as text, they arrive through this event. Passing Kind::Other without the
  // text keeps "id":5 from being taken for the string "5".
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return value(Kind::Other); }
  bool String(const char* s, rapidjson::SizeType n, bool) { return value(Kind::String, std::string_view(s, n)); }
  bool StartObject() { return value(Kind::Object); }
  bool StartArray() { return value(Kind::Array); }
  bool EndObject(rapidjson::SizeType) { return end(); }
  bool EndArray(rapidjson::SizeType) { return end(); }
  bool Key(const char* s, rapidjson::SizeType n, bool) { return key(std::string_view(s, n)); }

  bool done() const { return finished_; }

 private:
  enum class Kind { Null, Other, String, Object, Array };
  enum class Frame { Root, Upserts, Row, Deletes, Key, Settings, Removed };
  // What the value after the last key is for.
  enum class Slot { Skip, Upserts, Deletes, Settings, Removed, Field, Setting };

  // As deep as the Json value reads.
  static constexpr size_t MAX_DEPTH = 1000;
  // key() turns these positions into bits of rootSeen_ and into slots, so the order must match its
  // mapping.
  static constexpr const char* ROOT_KEYS[] = {"upserts", "deletes", "settings", "settings_removed"};
  // The order carries meaning: the first three are required in a row, the first two make up a
  // deletes entry, and field() switches on the position.
  static constexpr const char* ROW_KEYS[] = {"collection", "id", "data", "updated_at", "deleted_at"};

  template <size_t N>
  static int indexOf(const char* const (&names)[N], std::string_view k) {
    for (size_t i = 0; i < N; ++i)
      if (k == names[i]) return static_cast<int>(i);
    return -1;
  }

  bool value(Kind kind, std::string_view text = {}) {
    const bool container = kind == Kind::Object || kind == Kind::Array;
    // Counted before the skip check, because end() takes one off for skipped containers too. The
    // root object is depth 1, so a container at depth 1001 ends the reading.
    if (container && ++depth_ > MAX_DEPTH) return false;
    // Inside a skipped member just the nesting is followed. For an unknown "x":{"a":[1]}
    // skipDepth_ goes to 1, then 2, and end() brings it back to 1 and 0, after which the frame on
    // top of stack_ applies again.
    if (skipDepth_ > 0) {
      if (container) ++skipDepth_;
      return true;
    }
    if (stack_.empty()) {
      if (kind != Kind::Object || finished_) return false;
      stack_.push_back(Frame::Root);
      return true;
    }
    switch (stack_.back()) {
      case Frame::Root:
        switch (slot_) {
          case Slot::Upserts: return open(kind == Kind::Array, Frame::Upserts);
          case Slot::Deletes: return open(kind == Kind::Array, Frame::Deletes);
          case Slot::Settings: return open(kind == Kind::Object, Frame::Settings);
          case Slot::Removed: return open(kind == Kind::Array, Frame::Removed);
          default: return skip(container);
        }
      case Frame::Upserts:
        if (kind != Kind::Object) return false;
        // The row is added before its members are known, so that field() can write through back().
        // If the reading is refused later, parsePatchDirect drops the whole Patch, half-filled row
        // included.
        p_.upserts.emplace_back();
        seen_ = 0;
        stack_.push_back(Frame::Row);
        return true;
      case Frame::Deletes:
        if (kind != Kind::Object) return false;
        p_.deletes.emplace_back();
        // Rows and deletes entries can share seen_, since neither can be open inside the other.
        seen_ = 0;
        stack_.push_back(Frame::Key);
        return true;
      case Frame::Row:
      case Frame::Key:
        if (slot_ != Slot::Field) return skip(container);
        return field(kind, text);
      case Frame::Settings:
        if (kind != Kind::String) return false;
        p_.settings.emplace_back(settingName_, text);
        return true;
      case Frame::Removed:
        if (kind != Kind::String) return false;
        p_.settingsRemoved.push_back(text);
        return true;
    }
    return false;
  }

  bool open(bool rightType, Frame frame) {
    if (!rightType) return false;
    stack_.push_back(frame);
    return true;
  }

  // A scalar is over with its one event and needs no state; a container is skipped up to its
  // matching end.
  bool skip(bool container) {
    if (container) skipDepth_ = 1;
    return true;
  }

  bool field(Kind kind, std::string_view text) {
    // Positions 3 and 4 are updated_at and deleted_at. Null leaves them unset, as in optionalText,
    // while null for a required member ends the reading.
    const bool optional = field_ >= 3;
    if (kind == Kind::Null && optional) return true;
    if (kind != Kind::String) return false;
    if (stack_.back() == Frame::Key) {
      RecordKey& k = p_.deletes.back();
      (field_ == 0 ? k.collection : k.id) = text;
      return true;
    }
    RecordRow& r = p_.upserts.back();
    switch (field_) {
      case 0: r.collection = text; break;
      case 1: r.id = text; break;
      case 2: r.data = text; break;
      case 3: r.updatedAt = text; break;
      default: r.deletedAt = text; break;
    }
    return true;
  }

  bool key(std::string_view k) {
    if (skipDepth_ > 0) return true;
    // slot_ may still hold what an earlier member left, such as Field after a row has closed.
    // Without this reset the value of an unknown name would be stored instead of skipped.
    slot_ = Slot::Skip;
    switch (stack_.back()) {
      case Frame::Root: {
        const int i = indexOf(ROOT_KEYS, k);
        if (i >= 0) {
          // One bit for each known name: a first "deletes" sets bit 1, so rootSeen_ gains 2, and a
          // second one finds it set and ends the reading.
          if (rootSeen_ & (1u << i)) return false;
          rootSeen_ |= 1u << i;
          slot_ = i == 0 ? Slot::Upserts : i == 1 ? Slot::Deletes : i == 2 ? Slot::Settings : Slot::Removed;
        }
        return true;
      }
      case Frame::Row:
      case Frame::Key: {
        const int i = indexOf(ROW_KEYS, k);
        // With the limit of 2, "data" at position 2 counts as an unknown name in a deletes entry
        // and its value is skipped.
        const int limit = stack_.back() == Frame::Row ? 5 : 2;
        if (i >= 0 && i < limit) {
          if (seen_ & (1u << i)) return false;
          seen_ |= 1u << i;
          field_ = i;
          slot_ = Slot::Field;
        }
        return true;
      }
      case Frame::Settings:
        // Setting names are free text, so repeats are found with a set instead of bits.
        if (!settingNames_.insert(k).second) return false;
        settingName_ = k;
        slot_ = Slot::Setting;
        return true;
      // The remaining frames are arrays, which have no keys.
      default:
        return false;
    }
  }

  bool end() {
    --depth_;
    // Skipped containers were never pushed, so their end must not pop stack_.
    if (skipDepth_ > 0) {
      --skipDepth_;
      return true;
    }
    const Frame f = stack_.back();
    // Every required member of a row or key must have been there.
    if (f == Frame::Row && (seen_ & 7u) != 7u) return false;
    // A deletes entry with just an id has seen_ 2, and 2 & 3 is not 3, so it is refused.
    if (f == Frame::Key && (seen_ & 3u) != 3u) return false;
    stack_.pop_back();
    if (stack_.empty()) finished_ = true;
    return true;
  }

  Patch& p_;
  // The innermost open part of the patch is on top. It is at most three deep, as in Root, Upserts,
  // Row.
  std::vector<Frame> stack_;
  Slot slot_ = Slot::Skip;
  int field_ = 0;
  unsigned seen_ = 0, rootSeen_ = 0;
  size_t skipDepth_ = 0;
  size_t depth_ = 0;
  std::string_view settingName_;
  // Holding views is enough: in-situ strings lie in the Patch's buffer, which outlives the reader.
  std::unordered_set<std::string_view> settingNames_;
  bool finished_ = false;
};

}  // namespace

std::optional<Patch> parsePatchDirect(std::string_view text) {
  Patch p;
  // In-situ parsing decodes escapes in place, so it needs a writable copy, and the strings it
  // reports point into that copy. The extra byte holds the NUL that ends the stream.
  p.buffer.reset(new char[text.size() + 1]);
  std::memcpy(p.buffer.get(), text.data(), text.size());
  p.buffer[text.size()] = '\0';
  rapidjson::InsituStringStream in(p.buffer.get());
  PatchReader reader(p);
  // The iterative mode keeps open containers on the parser's own stack instead of recursing, and
  // stopping when done leaves the text after the root object to the loop below.
  rapidjson::Reader parser;
  // Numbers as text: the patch needs no number's value, and RapidJSON's
  // full-precision conversion reads out of bounds on some long ones.
  const auto result = parser.Parse<rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag |
                                   rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseIterativeFlag>(in, reader);
  if (result.IsError() || !reader.done()) return std::nullopt;
  // Only white space may follow, as for the Json reading; the original text
  // is checked since the stream stops at a NUL byte.
  for (size_t i = in.Tell(); i < text.size(); ++i) {
    // The copy has the same length as text, so Tell() is an index into both. For "{} x" it is 2:
    // the blank there passes, the x at 3 refuses the text.
    const char c = text[i];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return std::nullopt;
  }
  return p;
}

Patch parsePatch(std::string_view text) {
  // An empty result does not mean the text is wrong: a repeated "settings" is refused here and can
  // still be read by the second pass.
  if (auto p = parsePatchDirect(text)) return std::move(*p);
  return parsePatchViaJson(text);
}

}  // namespace tolvar::host
