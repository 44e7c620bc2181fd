#include "transactions/ledger_columns.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <tuple>

#include "planning/dates.hpp"
#include "planning/money.hpp"

namespace tolvar {

namespace {

struct TypeInfo {
  std::string_view code;
  LedgerType type;
  int8_t direction;
};
constexpr TypeInfo kTypes[] = {
    {"expense", LedgerType::Expense, -1}, {"income", LedgerType::Income, 1},     {"received", LedgerType::Received, 1},
    {"sent", LedgerType::Sent, -1},       {"transfer", LedgerType::Transfer, 0}, {"invest", LedgerType::Invest, -1},
    {"save", LedgerType::Save, -1},
};

int8_t directionOfType(LedgerType t) {
  for (const TypeInfo& info : kTypes)
    if (info.type == t) return info.direction;
  return 0;
}

}  // namespace

LedgerType ledgerTypeOf(std::string_view code) {
  for (const TypeInfo& info : kTypes)
    if (info.code == code) return info.type;
  return LedgerType::Other;
}

std::string_view ledgerTypeCode(LedgerType t) {
  for (const TypeInfo& info : kTypes)
    if (info.type == t) return info.code;
  return "";
}

int64_t idCreationTime(std::string_view id) {
  if (id.size() < 11) return 0;
  int64_t n = 0;
  for (size_t i = 0; i < 11; ++i) {
    const char c = id[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
    else return 0;
    n = n * 36 + d;
  }
  return n;
}

int32_t ledgerDateKey(std::string_view d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return -1;
  int32_t k = 0;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    const char c = d[i];
    if (c < '0' || c > '9') return -1;
    k = k * 10 + (c - '0');
  }
  return k;
}

// ---------------------------------------------------------------------------
// Text pools

size_t LedgerTextPool::Hash::operator()(std::string_view s) const {
  uint64_t h = 14695981039346656037ull;
  for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return static_cast<size_t>(h ^ (h >> 32));
}

LedgerTextPool::LedgerTextPool() { texts_.emplace_back(); }

LedgerText LedgerTextPool::intern(std::string_view text) {
  if (text.empty()) return ledger_text::None;
  if (const auto it = ids_.find(text); it != ids_.end()) return it->second;
  auto copy = std::make_unique<char[]>(text.size());
  std::memcpy(copy.get(), text.data(), text.size());
  const std::string_view held(copy.get(), text.size());
  store_.push_back(std::move(copy));
  const auto id = static_cast<LedgerText>(texts_.size());
  texts_.push_back(held);
  ids_.emplace(held, id);
  return id;
}

LedgerText LedgerTextPool::find(std::string_view text) const {
  if (text.empty()) return ledger_text::None;
  const auto it = ids_.find(text);
  return it == ids_.end() ? ledger_text::None : it->second;
}

// ---------------------------------------------------------------------------
// Building

namespace {

using Chunk = LedgerColumns::Chunk;

// What a text value stands for, cached by the value's node: texts read from
// JSON share one node per distinct short text (dates, types, accounts,
// categories), so most records are answered without reading their texts.
// Direct-mapped; a clash only costs a lookup by content.
template <class T>
class ByNode {
 public:
  template <class Make>
  T get(const Json& v, Make&& make) {
    const void* id = v.identity();
    if (!id) return make();
    Entry& e = entries_[(reinterpret_cast<uintptr_t>(id) >> 4) & (kEntries - 1)];
    if (e.id != id) {
      e.id = id;
      e.value = make();
    }
    return e.value;
  }

 private:
  static constexpr size_t kEntries = 1024;
  struct Entry {
    const void* id = nullptr;
    T value{};
  };
  std::vector<Entry> entries_ = std::vector<Entry>(kEntries);
};


const Json kNoValue;

std::string_view textOf(const Json& v) { return v.isString() ? std::string_view(v.asString()) : std::string_view(); }

// The day number, and whether the text is exactly a real calendar day
// (rules that compare dates as texts may then compare the numbers).
// What a date's text gives the columns, worked out once per date value.
struct DayRead {
  int32_t day = LedgerColumns::kNoDay;
  int32_t key = -1;  // ledgerDateKey
  bool plain = false;
};

DayRead dayOf(const Json& date) {
  const std::string_view text = textOf(date);
  const std::optional<int64_t> day = dayNumber(text);
  DayRead out;
  if (day && *day > std::numeric_limits<int32_t>::min() && *day <= std::numeric_limits<int32_t>::max())
    out.day = static_cast<int32_t>(*day);
  if (day && text.size() == 10 && text[0] >= '0' && text[0] <= '9' && text[9] >= '0' && text[9] <= '9') {
    const auto d = parseIsoDate(text);
    out.plain = d && isValidCalendarDate(d->year, d->month, d->day);
  }
  out.key = ledgerDateKey(text);
  return out;
}

bool nonEmptyText(const Json& v) { return v.isString() && !v.asString().empty(); }

// The whole cents of an amount as the balance rules read it: a number, or a
// text by its money value.
int64_t magnitudeOf(const Json& a) {
  if (a.isNumber()) return std::isfinite(a.numberOr(0)) ? amountCents(a.numberOr(0)) : 0;
  const auto v = moneyValue(a);
  return v ? amountCents(*v) : 0;
}

// The members a record is read for.
enum class Field : uint8_t {
  None, Date, Type, Amount, Account, Profile, Category, ToAccount, FromAccount, Pair, Id, Description, Notes,
  // What the balance bits read.
  SetAside, UpId, BankTxId, ImportedFrom, ImportedAs, MovedOut,
};
constexpr size_t kFieldCount = 19;

// The fields' keys by identity: keys of the key table are the same key
// wherever the name appears, so a member is told by one probe of a small
// table rather than by comparing its name. A key outside the table (a long
// or late one) is told by its text.
class FieldKeys {
 public:
  FieldKeys() {
    const std::pair<const char*, Field> names[] = {
        {"date", Field::Date},         {"type", Field::Type},           {"amount", Field::Amount},
        {"account", Field::Account},   {"profile", Field::Profile},     {"category", Field::Category},
        {"toAccount", Field::ToAccount}, {"fromAccount", Field::FromAccount}, {"transferPairId", Field::Pair},
        {"id", Field::Id},             {"description", Field::Description}, {"notes", Field::Notes},
        {"setAside", Field::SetAside}, {"upId", Field::UpId},           {"bankTxId", Field::BankTxId},
        {"importedFrom", Field::ImportedFrom}, {"importedAs", Field::ImportedAs}, {"movedOut", Field::MovedOut},
    };
    size_t n = 0;
    for (const auto& [name, field] : names) {
      keys_[n] = JsonKey(name);
      allInterned_ = allInterned_ && keys_[n].interned();
      size_t at = slotOf(keys_[n].identity());
      while (ids_[at]) at = (at + 1) & kMask;
      ids_[at] = keys_[n].identity();
      fields_[at] = byIndex_[n] = field;
      ++n;
    }
  }

  Field of(const JsonKey& key) const {
    if (allInterned_ && key.interned()) {
      const void* id = key.identity();
      for (size_t at = slotOf(id);; at = (at + 1) & kMask) {
        if (ids_[at] == id) return fields_[at];
        if (!ids_[at]) return Field::None;
      }
    }
    for (size_t i = 0; i < kCount; ++i)
      if (keys_[i] == key.view()) return byIndex_[i];
    return Field::None;
  }

 private:
  static constexpr size_t kCount = kFieldCount - 1, kSlots = 64, kMask = kSlots - 1;
  static size_t slotOf(const void* id) {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(id) * 0x9E3779B97F4A7C15ull) >> 58);
  }
  JsonKey keys_[kCount];  // held, so their identities stay theirs
  Field byIndex_[kCount] = {};
  const void* ids_[kSlots] = {};
  Field fields_[kSlots] = {};
  bool allInterned_ = true;
};

const FieldKeys& fieldKeys() {
  static const FieldKeys keys;
  return keys;
}

// Where each field sits in records of one shape (-1: absent), found once
// per shape from the first record that has it.
struct FieldPositions {
  const void* shape = nullptr;
  int8_t at[kFieldCount];
};

struct Readers {
  explicit Readers(LedgerTextPools& p) : pools(p), transfer(p.categories.intern("Transfer")) {}
  LedgerTextPools& pools;
  const LedgerText transfer;  // the category that makes income "received"
  ByNode<DayRead> day;
  ByNode<LedgerType> type;
  ByNode<LedgerText> account, category, profile, pair;

  // The positions for a record that has a shape.
  const FieldPositions& positions(const Json& record) {
    const void* shape = record.shape();
    FieldPositions& p = shapes[(reinterpret_cast<uintptr_t>(shape) >> 4) & (kShapes - 1)];
    if (p.shape != shape) [[unlikely]]
      fill(p, record);
    return p;
  }

 private:
  // Works out where the fields sit in records of `record`'s shape.
  __attribute__((noinline)) static void fill(FieldPositions& p, const Json& record) {
    p.shape = record.shape();
    std::fill(std::begin(p.at), std::end(p.at), -1);
    const JsonObjectView ms = record.members();
    const FieldKeys& keys = fieldKeys();
    for (size_t i = 0; i < ms.size() && i < 128; ++i) {
      const Field f = keys.of(ms[i].first);
      if (f == Field::None || f >= Field::SetAside || p.at[static_cast<size_t>(f)] >= 0) continue;
      p.at[static_cast<size_t>(f)] = static_cast<int8_t>(i);
    }
  }

  static constexpr size_t kShapes = 16;
  FieldPositions shapes[kShapes];
};

// One pass over the record's members; a member that is not text reads as
// empty text, an amount that is no finite number as 0, as the record rules
// read them.
void readRecord(const Json& record, Chunk& out, size_t k, Readers& in) {
  const Json *id = &kNoValue, *description = &kNoValue, *notes = &kNoValue, *date = &kNoValue, *type = &kNoValue,
             *account = &kNoValue, *toAccount = &kNoValue, *fromAccount = &kNoValue, *category = &kNoValue,
             *profile = &kNoValue, *pair = &kNoValue;
  const Json* amountValue = &kNoValue;
  if (record.shape()) {
    // Records of a known shape are read at the fields' places.
    const FieldPositions& p = in.positions(record);
    const JsonSlot* ms = record.members().data();
    const auto at = [&](Field f) { return p.at[static_cast<size_t>(f)] < 0 ? &kNoValue : &ms[p.at[static_cast<size_t>(f)]].second; };
    date = at(Field::Date);
    type = at(Field::Type);
    amountValue = at(Field::Amount);
    account = at(Field::Account);
    profile = at(Field::Profile);
    category = at(Field::Category);
    toAccount = at(Field::ToAccount);
    fromAccount = at(Field::FromAccount);
    pair = at(Field::Pair);
    id = at(Field::Id);
    description = at(Field::Description);
    notes = at(Field::Notes);
  } else if (record.isObject()) {
    const FieldKeys& fields = fieldKeys();
    for (const JsonSlot& m : record.members()) {
      switch (fields.of(m.first)) {
        case Field::None: break;
        case Field::Date: date = &m.second; break;
        case Field::Type: type = &m.second; break;
        case Field::Amount: amountValue = &m.second; break;
        case Field::Account: account = &m.second; break;
        case Field::Profile: profile = &m.second; break;
        case Field::Category: category = &m.second; break;
        case Field::ToAccount: toAccount = &m.second; break;
        case Field::FromAccount: fromAccount = &m.second; break;
        case Field::Pair: pair = &m.second; break;
        case Field::Id: id = &m.second; break;
        case Field::Description: description = &m.second; break;
        case Field::Notes: notes = &m.second; break;
        default: break;  // the balance bits' members, read when asked (recordBalanceBits)
      }
    }
  }
  LedgerTextPools& pools = in.pools;
  auto text = [](LedgerTextPool& pool, const Json& v) { return [&pool, &v] { return pool.intern(textOf(v)); }; };
  const DayRead day = in.day.get(*date, [date] { return dayOf(*date); });
  out.day[k] = day.day;
  out.dateKey[k] = day.key;
  // A number's cents are signed by the direction; a text amount has cents
  // only for the balance rules.
  const int64_t magnitude = magnitudeOf(*amountValue);
  out.magnitude[k] = magnitude;
  out.balance[k] = day.plain ? ledger_balance::PlainDate : 0;
  out.idValue[k] = id;
  const LedgerType t = in.type.get(*type, [type] { return ledgerTypeOf(textOf(*type)); });
  const int8_t direction = directionOfType(t);
  out.type[k] = t;
  out.direction[k] = direction;
  out.cents[k] = amountValue->isNumber() ? direction * magnitude : 0;
  out.account[k] = in.account.get(*account, text(pools.accounts, *account));
  out.toAccount[k] = toAccount->isString() ? in.account.get(*toAccount, text(pools.accounts, *toAccount)) : ledger_text::None;
  out.fromAccount[k] =
      fromAccount->isString() ? in.account.get(*fromAccount, text(pools.accounts, *fromAccount)) : ledger_text::None;
  const LedgerText c = in.category.get(*category, text(pools.categories, *category));
  out.category[k] = c;
  out.effective[k] = t == LedgerType::Income && c == in.transfer ? LedgerType::Received : t;
  out.profile[k] = in.profile.get(*profile, text(pools.profiles, *profile));
  out.pair[k] = pair->isString() ? pools.pairs.intern(textOf(*pair)) : ledger_text::None;
  out.merchant[k] = ledger_text::None;
  out.amount[k] = amountValue->isNumber() ? amountValue->numberOr(0) : std::numeric_limits<double>::quiet_NaN();
  out.descriptionValue[k] = description;
  out.notesValue[k] = notes;
}

// The bits of a record's balance effect beyond its type, amount and date.
uint8_t recordBalanceBits(const Json& record) {
  if (!record.isObject()) return 0;
  uint8_t bits = 0;
  const FieldKeys& fields = fieldKeys();
  for (const JsonSlot& m : record.members()) {
    const Json& v = m.second;
    switch (fields.of(m.first)) {
      case Field::SetAside: bits |= isTruthy(v) ? ledger_balance::SetAside : 0; break;
      case Field::UpId:
      case Field::BankTxId: bits |= nonEmptyText(v) ? ledger_balance::BankSourced : 0; break;
      case Field::ImportedFrom: bits |= isTruthy(v) ? ledger_balance::FromFile : 0; break;
      case Field::ImportedAs: bits |= v.isArray() && !v.empty() ? ledger_balance::ImportedAs : 0; break;
      case Field::MovedOut: bits |= v.isObject() ? ledger_balance::MovedOut : 0; break;
      default: break;
    }
  }
  return bits;
}

void copyRow(Chunk& out, size_t k, const Chunk& from, size_t j) {
  out.day[k] = from.day[j];
  out.dateKey[k] = from.dateKey[j];
  out.idValue[k] = from.idValue[j];
  out.cents[k] = from.cents[j];
  out.magnitude[k] = from.magnitude[j];
  // Only the bit the build sets: the rest are read for each row of this chunk when asked.
  out.balance[k] = from.balance[j] & ledger_balance::PlainDate;
  out.type[k] = from.type[j];
  out.effective[k] = from.effective[j];
  out.direction[k] = from.direction[j];
  out.account[k] = from.account[j];
  out.toAccount[k] = from.toAccount[j];
  out.fromAccount[k] = from.fromAccount[j];
  out.category[k] = from.category[j];
  out.profile[k] = from.profile[j];
  out.pair[k] = from.pair[j];
  out.merchant[k] = from.merchant[j];
  out.amount[k] = from.amount[j];
  out.descriptionValue[k] = from.descriptionValue[j];
  out.notesValue[k] = from.notesValue[j];
}

const JsonList& itemsOf(const Json& list) {
  static const JsonList empty;
  return list.isArray() ? list.items() : empty;
}

}  // namespace

std::shared_ptr<const LedgerColumns> LedgerColumns::build(const Json& list, const LedgerColumns* previous,
                                                          std::shared_ptr<LedgerTextPools> pools) {
  auto cols = std::make_shared<LedgerColumns>();
  cols->list_ = list.isArray() ? list : Json::array();
  cols->pools_ = std::move(pools);
  const JsonList& items = itemsOf(cols->list_);
  const size_t n = items.size();
  cols->size_ = n;
  const size_t chunkCount = items.chunks().size();
  cols->chunks_.reserve(chunkCount);
  cols->sources_ = items.chunks();
  if (previous && previous->pools_ != cols->pools_) previous = nullptr;

  // Where the previous version's rows are found in this one: the same items
  // at both ends, and between them, the same item at the same place (lists
  // of equal length) or, when rows were inserted or removed, by identity.
  const JsonList* old = previous ? &itemsOf(previous->list_) : nullptr;
  const size_t m = old ? old->size() : 0;
  size_t head = 0, tail = 0;
  if (old) std::tie(head, tail) = JsonList::commonEnds(*old, items);
  std::unordered_map<const void*, size_t> byIdentity;
  if (old && n != m && n - tail > head + 1) {
    byIdentity.reserve(m - tail - head);
    for (size_t j = head; j < m - tail; ++j)
      if (const void* id = (*old)[j].identity()) byIdentity.emplace(id, j);
  }
  auto previousRow = [&](size_t i, const Json& record) -> long {
    if (!old) return -1;
    if (i < head) return static_cast<long>(i);
    if (i >= n - tail) return static_cast<long>(i - n + m);
    if (n == m) return (*old)[i].same(record) ? static_cast<long>(i) : -1;
    if (byIdentity.empty() || !record.identity()) return -1;
    const auto it = byIdentity.find(record.identity());
    return it == byIdentity.end() ? -1 : static_cast<long>(it->second);
  };

  Readers in(*cols->pools_);
  for (size_t c = 0; c < chunkCount; ++c) {
    const size_t first = c * kChunkSize;
    const size_t count = std::min(kChunkSize, n - first);
    if (previous && c < previous->sources_.size() && previous->sources_[c] == items.chunks()[c] &&
        previous->chunks_[c]->size == count) {
      cols->chunks_.push_back(previous->chunks_[c]);
      continue;
    }
    // Every column of rows [0, count) is written below; rows past the list's
    // end are never read, so the chunk is not zeroed first.
    std::shared_ptr<Chunk> chunk(new Chunk);
    chunk->size = count;
    long from[kChunkSize];
    for (size_t k = 0; k < count; ++k) from[k] = previousRow(first + k, items[first + k]);
    for (size_t k = 0; k < count; ++k) {
      const long j = from[k];
      if (j >= 0) {
        copyRow(*chunk, k, previous->at(static_cast<size_t>(j)), slot(static_cast<size_t>(j)));
      } else {
        readRecord(items[first + k], *chunk, k, in);
        ++cols->recordsRead_;
      }
    }
    ++cols->chunksBuilt_;
    cols->chunks_.push_back(std::move(chunk));
  }
  return cols;
}

void LedgerColumns::readBalanceBits(size_t row) const {
  const Chunk& c = at(row);
  const size_t k = slot(row);
  c.balance[k] =
      static_cast<uint8_t>((c.balance[k] & ledger_balance::PlainDate) | recordBalanceBits(itemsOf(list_)[row]));
  c.recordBitsRead |= uint64_t{1} << k;
}

// ---------------------------------------------------------------------------
// The cache

namespace {

// The columns of the last few lists asked for (a view may read the current
// list and the one an undo step holds), newest first, on one set of pools.
struct ColumnCache {
  static constexpr size_t kKept = 4;
  // Pools only grow; past this many texts they start again (pair ids of
  // lists long gone would otherwise be kept for good).
  static constexpr size_t kMaxTexts = 1u << 20;

  std::shared_ptr<LedgerTextPools> pools = std::make_shared<LedgerTextPools>();
  std::vector<std::shared_ptr<const LedgerColumns>> recent;

  void clear() {
    pools = std::make_shared<LedgerTextPools>();
    recent.clear();
  }
};

ColumnCache& cache() {
  static ColumnCache c;
  return c;
}

}  // namespace

std::shared_ptr<const LedgerColumns> ledgerColumns(const Json& transactions) {
  ColumnCache& c = cache();
  if (!transactions.isArray()) {
    static const std::shared_ptr<const LedgerColumns> none =
        LedgerColumns::build(Json::array(), nullptr, std::make_shared<LedgerTextPools>());
    return none;
  }
  for (size_t i = 0; i < c.recent.size(); ++i)
    if (c.recent[i]->list().same(transactions)) {
      std::rotate(c.recent.begin(), c.recent.begin() + static_cast<std::ptrdiff_t>(i),
                  c.recent.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return c.recent.front();
    }
  const LedgerTextPools& p = *c.pools;
  if (p.accounts.size() + p.categories.size() + p.profiles.size() + p.pairs.size() + p.merchants.size() >
      ColumnCache::kMaxTexts)
    c.clear();
  auto built = LedgerColumns::build(transactions, c.recent.empty() ? nullptr : c.recent.front().get(), c.pools);
  c.recent.insert(c.recent.begin(), built);
  if (c.recent.size() > ColumnCache::kKept) c.recent.pop_back();
  return built;
}

void dropLedgerColumns() { cache().clear(); }

}  // namespace tolvar
