#include "core/json.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

namespace tolvar {

namespace {

const Json kNull;

template <typename T>
const T& payload(const std::shared_ptr<const void>& p) {
  return *static_cast<const T*>(p.get());
}

const char* typeName(Json::Type t) {
  switch (t) {
    case Json::Type::Null: return "null";
    case Json::Type::Bool: return "a boolean";
    case Json::Type::Number: return "a number";
    case Json::Type::String: return "a string";
    case Json::Type::Array: return "an array";
    case Json::Type::Object: return "an object";
  }
  return "a value";
}

[[noreturn]] void wrongType(Json::Type have, const char* want) {
  throw JsonError(std::string("expected ") + want + ", found " + typeName(have));
}

}  // namespace

Json::Json(const char* s) : Json(std::string(s)) {}
Json::Json(std::string_view s) : Json(std::string(s)) {}
Json::Json(std::string s)
    : type_(Type::String), ptr_(std::make_shared<const std::string>(std::move(s))) {}

Json Json::array(JsonArray items) {
  Json j;
  j.type_ = Type::Array;
  j.ptr_ = std::make_shared<const JsonArray>(std::move(items));
  return j;
}

Json Json::object(JsonMembers members) {
  Json j;
  j.type_ = Type::Object;
  j.ptr_ = std::make_shared<const JsonMembers>(std::move(members));
  return j;
}

Json Json::obj(std::initializer_list<JsonMember> members) { return object(JsonMembers(members)); }
Json Json::arr(std::initializer_list<Json> items) { return array(JsonArray(items)); }

bool Json::asBool() const {
  if (type_ != Type::Bool) wrongType(type_, "a boolean");
  return bool_;
}

double Json::asNumber() const {
  if (type_ != Type::Number) wrongType(type_, "a number");
  return num_;
}

const std::string& Json::asString() const {
  if (type_ != Type::String) wrongType(type_, "a string");
  return payload<std::string>(ptr_);
}

const JsonArray& Json::items() const {
  if (type_ != Type::Array) wrongType(type_, "an array");
  return payload<JsonArray>(ptr_);
}

const JsonMembers& Json::members() const {
  if (type_ != Type::Object) wrongType(type_, "an object");
  return payload<JsonMembers>(ptr_);
}

std::string Json::stringOr(std::string_view fallback) const {
  return isString() ? payload<std::string>(ptr_) : std::string(fallback);
}

size_t Json::size() const {
  if (type_ == Type::Array) return payload<JsonArray>(ptr_).size();
  if (type_ == Type::Object) return payload<JsonMembers>(ptr_).size();
  return 0;
}

const Json* Json::find(std::string_view key) const {
  if (type_ != Type::Object) return nullptr;
  for (const auto& m : payload<JsonMembers>(ptr_))
    if (m.first == key) return &m.second;
  return nullptr;
}

const Json& Json::get(std::string_view key) const {
  const Json* j = find(key);
  return j ? *j : kNull;
}

Json Json::with(std::string_view key, Json value) const {
  const JsonMembers& ms = members();
  for (size_t i = 0; i < ms.size(); ++i) {
    if (ms[i].first != key) continue;
    if (ms[i].second.same(value)) return *this;
    JsonMembers next = ms;
    next[i].second = std::move(value);
    return object(std::move(next));
  }
  JsonMembers next;
  next.reserve(ms.size() + 1);
  next = ms;
  next.emplace_back(std::string(key), std::move(value));
  return object(std::move(next));
}

Json Json::without(std::string_view key) const {
  const JsonMembers& ms = members();
  for (size_t i = 0; i < ms.size(); ++i) {
    if (ms[i].first != key) continue;
    JsonMembers next;
    next.reserve(ms.size() - 1);
    for (size_t k = 0; k < ms.size(); ++k)
      if (k != i) next.push_back(ms[k]);
    return object(std::move(next));
  }
  return *this;
}

Json Json::withItem(size_t index, Json value) const {
  const JsonArray& xs = items();
  if (index >= xs.size()) throw JsonError("array index out of range");
  if (xs[index].same(value)) return *this;
  JsonArray next = xs;
  next[index] = std::move(value);
  return array(std::move(next));
}

Json Json::pushed(Json value) const {
  const JsonArray& xs = items();
  JsonArray next;
  next.reserve(xs.size() + 1);
  next = xs;
  next.push_back(std::move(value));
  return array(std::move(next));
}

bool Json::same(const Json& o) const {
  if (type_ != o.type_) return false;
  switch (type_) {
    case Type::Null: return true;
    case Type::Bool: return bool_ == o.bool_;
    case Type::Number: return std::memcmp(&num_, &o.num_, sizeof num_) == 0;
    default: return ptr_ == o.ptr_;
  }
}

bool Json::operator==(const Json& o) const {
  if (type_ != o.type_) return false;
  switch (type_) {
    case Type::Null: return true;
    case Type::Bool: return bool_ == o.bool_;
    case Type::Number: return num_ == o.num_;
    case Type::String: return ptr_ == o.ptr_ || asString() == o.asString();
    case Type::Array: return ptr_ == o.ptr_ || items() == o.items();
    case Type::Object: return ptr_ == o.ptr_ || members() == o.members();
  }
  return false;
}

bool isTruthy(const Json& v) {
  switch (v.type()) {
    case Json::Type::Null: return false;
    case Json::Type::Bool: return v.asBool();
    case Json::Type::Number: return v.asNumber() != 0 && !std::isnan(v.asNumber());
    case Json::Type::String: return !v.asString().empty();
    default: return true;
  }
}

// ---------------------------------------------------------------------------
// Writing

std::string jsNumberToString(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  if (v == 0) return "0";  // minus zero too

  // Shortest digits that read back as the same double.
  char buf[40];
  int precision = 1;
  for (; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  // buf: [-]d[.ddd]e[+-]xx
  const char* p = buf;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  std::string digits;
  while (*p && *p != 'e') {
    if (*p != '.') digits.push_back(*p);
    ++p;
  }
  int exp10 = std::atoi(p + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  const int k = static_cast<int>(digits.size());
  const int n = exp10 + 1;  // the value is 0.digits * 10^n
  std::string out;
  if (negative) out.push_back('-');
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, 0, static_cast<size_t>(n));
    out.push_back('.');
    out.append(digits, static_cast<size_t>(n), std::string::npos);
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-n), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(digits, 1, std::string::npos);
    }
    out.push_back('e');
    out.push_back(n - 1 >= 0 ? '+' : '-');
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

void appendJsonString(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out.push_back('"');
  size_t runStart = 0;
  auto flush = [&](size_t end) { out.append(s.data() + runStart, end - runStart); };
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const char* esc = nullptr;
    switch (c) {
      case '"': esc = "\\\""; break;
      case '\\': esc = "\\\\"; break;
      case '\b': esc = "\\b"; break;
      case '\f': esc = "\\f"; break;
      case '\n': esc = "\\n"; break;
      case '\r': esc = "\\r"; break;
      case '\t': esc = "\\t"; break;
      default: break;
    }
    if (esc) {
      flush(i);
      out += esc;
      runStart = i + 1;
    } else if (c < 0x20) {
      flush(i);
      out += "\\u00";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
      runStart = i + 1;
    } else if (c == 0xED && i + 2 < s.size() &&
               (static_cast<unsigned char>(s[i + 1]) & 0xE0) == 0xA0) {
      // A lone surrogate kept in its three-byte form: JSON.stringify writes
      // it as an escape.
      const unsigned cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                          (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
      flush(i);
      out += "\\u";
      out.push_back(hex[(cp >> 12) & 15]);
      out.push_back(hex[(cp >> 8) & 15]);
      out.push_back(hex[(cp >> 4) & 15]);
      out.push_back(hex[cp & 15]);
      i += 2;
      runStart = i + 1;
    }
  }
  flush(s.size());
  out.push_back('"');
}

void Json::dumpTo(std::string& out) const {
  switch (type_) {
    case Type::Null: out += "null"; return;
    case Type::Bool: out += bool_ ? "true" : "false"; return;
    case Type::Number:
      if (!std::isfinite(num_)) {
        out += "null";
      } else if (num_ == std::floor(num_) && std::fabs(num_) < 1e15) {
        // Whole numbers are the common case (ids, cents, counts).
        char buf[24];
        std::snprintf(buf, sizeof buf, "%.0f", num_ == 0 ? 0.0 : num_);
        out += buf;
      } else {
        out += jsNumberToString(num_);
      }
      return;
    case Type::String: appendJsonString(out, payload<std::string>(ptr_)); return;
    case Type::Array: {
      out.push_back('[');
      bool first = true;
      for (const auto& x : payload<JsonArray>(ptr_)) {
        if (!first) out.push_back(',');
        first = false;
        x.dumpTo(out);
      }
      out.push_back(']');
      return;
    }
    case Type::Object: {
      out.push_back('{');
      bool first = true;
      for (const auto& m : payload<JsonMembers>(ptr_)) {
        if (!first) out.push_back(',');
        first = false;
        appendJsonString(out, m.first);
        out.push_back(':');
        m.second.dumpTo(out);
      }
      out.push_back('}');
      return;
    }
  }
}

std::string Json::dump() const {
  std::string out;
  dumpTo(out);
  return out;
}

// ---------------------------------------------------------------------------
// Parsing

namespace {

// Builds values from RapidJSON's SAX events on an explicit stack.
class Builder {
 public:
  bool Null() { return add(Json()); }
  bool Bool(bool b) { return add(Json(b)); }
  bool Int(int i) { return add(Json(static_cast<double>(i))); }
  bool Uint(unsigned u) { return add(Json(static_cast<double>(u))); }
  bool Int64(int64_t i) { return add(Json(static_cast<double>(i))); }
  bool Uint64(uint64_t u) { return add(Json(static_cast<double>(u))); }
  bool Double(double d) { return add(Json(d)); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
  bool String(const char* s, rapidjson::SizeType n, bool) { return add(Json(std::string(s, n))); }
  bool StartObject() {
    frames_.push_back(Frame{true, {}, {}, {}});
    return true;
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    frames_.back().key.assign(s, n);
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    return add(Json::object(std::move(f.members)));
  }
  bool StartArray() {
    frames_.push_back(Frame{false, {}, {}, {}});
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    return add(Json::array(std::move(f.items)));
  }

  Json result;

 private:
  struct Frame {
    bool isObject;
    std::string key;
    JsonMembers members;
    JsonArray items;
  };

  bool add(Json v) {
    if (frames_.empty()) {
      result = std::move(v);
    } else if (frames_.back().isObject) {
      Frame& f = frames_.back();
      f.members.emplace_back(std::move(f.key), std::move(v));
      f.key.clear();
    } else {
      frames_.back().items.push_back(std::move(v));
    }
    return true;
  }

  std::vector<Frame> frames_;
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads "\uXXXX" at s[i] (the backslash); -1 when it is not one.
int unicodeEscapeAt(std::string_view s, size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  int v = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    const int h = hexValue(s[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// JavaScript accepts escapes of lone surrogates; RapidJSON does not. Rewrite
// each such escape into the surrogate's three-byte form, which RapidJSON
// passes through and the writer turns back into the escape.
std::string rewriteLoneSurrogates(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool inString = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (!inString) {
      if (c == '"') inString = true;
      out.push_back(c);
      continue;
    }
    if (c == '"') {
      inString = false;
      out.push_back(c);
      continue;
    }
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    const int cp = unicodeEscapeAt(s, i);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      const int low = unicodeEscapeAt(s, i + 6);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out.append(s.data() + i, 12);
        i += 11;
        continue;
      }
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
      i += 5;
      continue;
    }
    // Any other escape: copy the backslash and the escaped character.
    out.push_back(c);
    if (i + 1 < s.size()) out.push_back(s[++i]);
  }
  return out;
}

bool parseWith(std::string_view text, Json& out, rapidjson::ParseResult& err) {
  rapidjson::MemoryStream ms(text.data(), text.size());
  rapidjson::Reader reader;
  Builder b;
  err = reader.Parse<rapidjson::kParseFullPrecisionFlag | rapidjson::kParseStopWhenDoneFlag |
                     rapidjson::kParseIterativeFlag>(ms, b);
  if (err.IsError()) return false;
  // Only white space may follow the value.
  for (size_t i = ms.Tell(); i < text.size(); ++i) {
    const char c = text[i];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      err = rapidjson::ParseResult(rapidjson::kParseErrorDocumentRootNotSingular, i);
      return false;
    }
  }
  out = std::move(b.result);
  return true;
}

}  // namespace

Json Json::parse(std::string_view text) {
  Json out;
  rapidjson::ParseResult err;
  if (parseWith(text, out, err)) return out;
  if (err.Code() == rapidjson::kParseErrorStringUnicodeSurrogateInvalid) {
    const std::string rewritten = rewriteLoneSurrogates(text);
    if (parseWith(rewritten, out, err)) return out;
  }
  throw JsonError(std::string(rapidjson::GetParseError_En(err.Code())) + " at offset " +
                  std::to_string(err.Offset()));
}

}  // namespace tolvar
