#include "host/record_store.hpp"

#include <sys/mman.h>
#include <sys/stat.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "host/commands.hpp"
#include "host/file_io.hpp"
#include "host/patch.hpp"
#include "host/sqlite_db.hpp"

namespace tolvar::host {

namespace {

// How each byte goes into a JSON string.
enum : unsigned char { PLAIN, SHORT, CONTROL, HIGH };
constexpr std::array<unsigned char, 256> kinds() {
  std::array<unsigned char, 256> k{};
  for (int c = 0; c < 0x20; ++c) k[c] = CONTROL;
  for (unsigned char c : {'\b', '\f', '\n', '\r', '\t', '"', '\\'}) k[c] = SHORT;
  for (int c = 0x80; c < 0x100; ++c) k[c] = HIGH;
  return k;
}
constexpr std::array<char, 256> shortForms() {
  std::array<char, 256> f{};
  f['\b'] = 'b';
  f['\f'] = 'f';
  f['\n'] = 'n';
  f['\r'] = 'r';
  f['\t'] = 't';
  f['"'] = '"';
  f['\\'] = '\\';
  return f;
}
constexpr std::array<unsigned char, 256> KIND = kinds();
constexpr std::array<char, 256> SHORT_FORM = shortForms();

// The length of the well-formed UTF-8 sequence at p[i] (a byte of 0x80 or
// more), 0 when it is ill-formed. A lone surrogate in its three-byte form
// (how the store keeps one from a "\ud800" escape) counts as three bytes
// with `surrogate` set.
inline size_t sequenceAt(const unsigned char* p, size_t len, size_t i, bool& surrogate) {
  const auto in = [&](size_t k, unsigned lo, unsigned hi) { return i + k < len && p[i + k] >= lo && p[i + k] <= hi; };
  const auto tail = [&](size_t from, size_t to) {
    for (size_t k = from; k < to; ++k)
      if (!in(k, 0x80, 0xBF)) return false;
    return true;
  };
  const unsigned char c = p[i];
  surrogate = false;
  if (c >= 0xC2 && c <= 0xDF) return tail(1, 2) ? 2 : 0;
  if (c == 0xE0) return in(1, 0xA0, 0xBF) && tail(2, 3) ? 3 : 0;
  if (c == 0xED) {
    if (!tail(1, 3)) return 0;
    surrogate = p[i + 1] >= 0xA0;
    return 3;
  }
  if (c >= 0xE1 && c <= 0xEF) return tail(1, 3) ? 3 : 0;
  if (c == 0xF0) return in(1, 0x90, 0xBF) && tail(2, 4) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return tail(1, 4) ? 4 : 0;
  if (c == 0xF4) return in(1, 0x80, 0x8F) && tail(2, 4) ? 4 : 0;
  return 0;
}

// Writes the byte at p[i] as JSON.stringify writes it and moves i past it
// (past all of a multi-byte character). The answer is always well-formed
// UTF-8, since the page's JSON.parse fails on anything else and would leave
// every record out of reach: each byte that starts no well-formed sequence
// is written as U+FFFD, as path texts are.
inline char* escapeAt(const unsigned char* p, size_t len, size_t& i, char* d) {
  static const char* hex = "0123456789abcdef";
  const unsigned char c = p[i];
  switch (KIND[c]) {
    case SHORT:
      d[0] = '\\';
      d[1] = SHORT_FORM[c];
      ++i;
      return d + 2;
    case CONTROL:
      std::memcpy(d, "\\u00", 4);
      d[4] = hex[c >> 4];
      d[5] = hex[c & 15];
      ++i;
      return d + 6;
    case HIGH: {
      bool surrogate;
      const size_t n = sequenceAt(p, len, i, surrogate);
      if (n == 0) {
        std::memcpy(d, "\xEF\xBF\xBD", 3);
        ++i;
        return d + 3;
      }
      if (surrogate) {
        // A lone surrogate kept in its three-byte form goes out as an escape.
        const unsigned cp = ((c & 0x0Fu) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
        std::memcpy(d, "\\u", 2);
        d[2] = hex[(cp >> 12) & 15];
        d[3] = hex[(cp >> 8) & 15];
        d[4] = hex[(cp >> 4) & 15];
        d[5] = hex[cp & 15];
        i += 3;
        return d + 6;
      }
      std::memcpy(d, p + i, n);
      i += n;
      return d + n;
    }
    default:
      *d = static_cast<char>(c);
      ++i;
      return d + 1;
  }
}

// The read answer is tens of megabytes for a large ledger, nearly all of it
// record texts that are themselves JSON and full of quotes. It is written
// straight into one buffer, escaped as JSON.stringify escapes (the same
// output as appendJsonString for well-formed texts), without a value tree or
// per-piece appends.
//
// Pieces are escaped into a small staging buffer that stays in the cache and
// appended to the answer from there, so the answer's memory is written once
// (a pre-sized std::string would first be filled with zeros).
class AnswerBuffer {
 public:
  // The buffers are made on first use, by whichever thread writes first.
  explicit AnswerBuffer(size_t expected) : expected_(std::max<size_t>(expected, 4096)) {}
  // Hands each staged piece to `sink` instead of keeping the answer.
  explicit AnswerBuffer(const ReadSink* sink) : expected_(0), sink_(sink) {}

  void raw(std::string_view text) {
    char* d = room(text.size());
    std::memcpy(d, text.data(), text.size());
    n_ += text.size();
  }

  void text(std::string_view s) {
    // At most six bytes out for each byte in, the quotes, and room for the
    // last sixteen-byte store.
    char* const start = room(s.size() * 6 + 2 + 16);
    char* d = start;
    *d++ = '"';
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t len = s.size();
    size_t i = 0;
#ifdef __SSE2__
    // Sixteen bytes at a time. Record texts are JSON, so quotes come every
    // few bytes: a block whose only special bytes are quotes and backslashes
    // is expanded in place; any other special byte is written by escapeAt.
    // The expansion loads up to 31 bytes ahead, so the last stretch of a
    // text is read from a padded copy, never past the text's end.
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
    const __m128i lastControl = _mm_set1_epi8(0x1F);
    auto load = [](const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    auto store = [](char* at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); };
    alignas(16) unsigned char pad[48];
    while (i < len) {
      const size_t avail = len - i;
      const unsigned char* src = p + i;
      if (avail < 32) {
        std::memcpy(pad, src, avail);
        std::memset(pad + avail, 0, sizeof pad - avail);
        src = pad;
      }
      const unsigned valid = avail >= 16 ? 0xFFFFu : (1u << avail) - 1;
      const __m128i v = load(src);
      const unsigned simple =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)))) &
          valid;
      // Control bytes, and bytes of 0x80 or more (their high bit), which
      // escapeAt checks as UTF-8.
      const unsigned other = static_cast<unsigned>(_mm_movemask_epi8(
                                 _mm_or_si128(v, _mm_cmpeq_epi8(_mm_max_epu8(v, lastControl), lastControl)))) &
                             valid;
      if (other != 0) {
        // A control byte or a multi-byte character: up to it in bulk, then it.
        const int k = __builtin_ctz(simple | other);
        store(d, v);
        d += k;
        i += static_cast<size_t>(k);
        d = escapeAt(p, len, i, d);
        continue;
      }
      unsigned m = simple;
      int prev = 0;
      while (m != 0) {
        const int k = __builtin_ctz(m);
        store(d, load(src + prev));
        d += k - prev;
        d[0] = '\\';
        d[1] = static_cast<char>(src[k]);
        d += 2;
        prev = k + 1;
        m &= m - 1;
      }
      const int take = avail >= 16 ? 16 : static_cast<int>(avail);
      store(d, load(src + prev));
      d += take - prev;
      i += static_cast<size_t>(take);
    }
#else
    while (i < len) {
      if (KIND[p[i]] == PLAIN) {
        *d++ = static_cast<char>(p[i++]);
      } else {
        d = escapeAt(p, len, i, d);
      }
    }
#endif
    *d++ = '"';
    n_ += static_cast<size_t>(d - start);
  }

  std::string take() {
    flush();
    return std::move(out_);
  }

 private:
  static constexpr size_t STAGE_BYTES = 256 << 10;

  // Room for k bytes at the end of the staging buffer.
  char* room(size_t k) {
    if (n_ + k > buf_.size()) {
      flush();
      // A single text too large for the stage gets a stage of its own size.
      if (k > buf_.size()) buf_.resize(std::max(k, STAGE_BYTES));
    }
    return buf_.data() + n_;
  }

  void flush() {
    if (sink_) {
      if (n_) (*sink_)(std::string_view(buf_.data(), n_));
      n_ = 0;
      return;
    }
    if (out_.capacity() < expected_) {
      out_.reserve(expected_);
#ifdef MADV_HUGEPAGE
      // Tens of megabytes written once: large pages save most of the page
      // faults. Only advice; the kernel may ignore it.
      const auto begin = reinterpret_cast<uintptr_t>(out_.data());
      const uintptr_t huge = 2u << 20;
      const uintptr_t from = (begin + huge - 1) & ~(huge - 1);
      const uintptr_t to = (begin + out_.capacity()) & ~(huge - 1);
      if (out_.capacity() >= 4 * huge && to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
    }
    out_.append(buf_.data(), n_);
    n_ = 0;
  }

  std::string buf_;  // the staging buffer
  size_t n_ = 0;     // bytes used in it
  std::string out_;
  size_t expected_;
  const ReadSink* sink_ = nullptr;
};

void requireText(const Statement& s, int col, const char* name) {
  if (s.columnType(col) != SQLITE_TEXT)
    throw CommandError(std::string("records.") + name + " holds a value that is not text");
}

long long countOf(Connection& db, const char* sql) {
  Statement s(db, sql);
  if (!s.step()) throw CommandError("the count query answered no row");
  return s.columnInt(0);
}

// PRAGMA wal_checkpoint answers one row (busy, log frames, checkpointed
// frames). SQLite reports a checkpoint that could not finish (a reader or
// writer held the log) in that row, not as an error, so the row is the only
// way to know the barrier held.
void checkpoint(Connection& db, const char* mode) {
  Statement s(db, std::string("PRAGMA wal_checkpoint(") + mode + ")");
  if (!s.step()) throw CommandError("the checkpoint answered no row");
  const long long busy = s.columnInt(0);
  const long long log = s.columnInt(1);
  const long long done = s.columnInt(2);
  while (s.step()) {
  }
  if (busy != 0 || log != done)
    throw CommandError(std::string("the ") + mode +
                       " checkpoint could not finish because another connection is using the database (" +
                       std::to_string(done) + " of " + std::to_string(log) +
                       " log frames copied); try again");
}

}  // namespace

void walCheckpoint(Connection& db, const char* mode) { checkpoint(db, mode); }

void applyPatch(Connection& db, const Patch& patch) {
  db.exec("BEGIN DEFERRED");
  try {
    if (!patch.upserts.empty()) {
      Statement up(db,
                   "INSERT INTO records (collection, id, data, updated_at, deleted_at) "
                   "VALUES (?1, ?2, ?3, ?4, ?5) "
                   "ON CONFLICT(collection, id) DO UPDATE SET "
                   "data = excluded.data, updated_at = excluded.updated_at, deleted_at = excluded.deleted_at");
      for (const RecordRow& r : patch.upserts) {
        up.bind(1, r.collection);
        up.bind(2, r.id);
        up.bind(3, r.data);
        up.bindOptional(4, r.updatedAt);
        up.bindOptional(5, r.deletedAt);
        up.run();
      }
    }
    if (!patch.deletes.empty()) {
      Statement del(db, "DELETE FROM records WHERE collection = ?1 AND id = ?2");
      for (const RecordKey& k : patch.deletes) {
        del.bind(1, k.collection);
        del.bind(2, k.id);
        del.run();
      }
    }
    if (!patch.settings.empty()) {
      Statement set(db,
                    "INSERT INTO settings (key, value) VALUES (?1, ?2) "
                    "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
      for (const auto& [name, value] : patch.settings) {
        set.bind(1, name);
        set.bind(2, value);
        set.run();
      }
    }
    if (!patch.settingsRemoved.empty()) {
      Statement rm(db, "DELETE FROM settings WHERE key = ?1");
      for (const std::string_view name : patch.settingsRemoved) {
        rm.bind(1, name);
        rm.run();
      }
    }
    db.exec("COMMIT");
  } catch (...) {
    // A statement's failure may already have ended the transaction (SQLite
    // rolls back by itself on some errors); only roll back one still open.
    if (!sqlite3_get_autocommit(db.handle())) sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

namespace {

constexpr std::string_view RECORDS_OPEN = "{\"records\":[";

// One record row as the answer writes it; null marks a NULL time.
struct RowView {
  std::string_view col[5];
  bool null[5] = {false, false, false, false, false};
};

void writeRow(AnswerBuffer& out, const RowView& r, bool first) {
  out.raw(first ? "{\"collection\":" : ",{\"collection\":");
  out.text(r.col[0]);
  out.raw(",\"id\":");
  out.text(r.col[1]);
  out.raw(",\"data\":");
  out.text(r.col[2]);
  out.raw(",\"updated_at\":");
  r.null[3] ? out.raw("null") : out.text(r.col[3]);
  out.raw(",\"deleted_at\":");
  r.null[4] ? out.raw("null") : out.text(r.col[4]);
  out.raw("}");
}

RowView rowOf(const Statement& s) {
  requireText(s, 0, "collection");
  requireText(s, 1, "id");
  requireText(s, 2, "data");
  RowView r;
  for (int c = 0; c < 3; ++c) r.col[c] = s.columnText(c);
  // The times are text or NULL (the column has no other writer); SQLite
  // answers no pointer for NULL.
  for (int c = 3; c < 5; ++c) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s.handle(), c));
    r.null[c] = p == nullptr && s.columnType(c) == SQLITE_NULL;
    if (!r.null[c]) r.col[c] = s.columnText(c);
  }
  return r;
}

// A large store is read on two threads: this one steps SQLite and copies
// each row's texts into a chunk, a second escapes finished chunks into the
// answer. SQLite's stepping and the escaping take about as long as each
// other, so the read takes about as long as the stepping alone. At most a
// few chunks are in flight, so the copies stay small.
class RowPipe {
 public:
  explicit RowPipe(AnswerBuffer& out) : out_(out), writer_([this] { writeAll(); }) {}
  ~RowPipe() {
    // Reached without finish() only when reading failed: stop the writer.
    if (writer_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(m_);
        closed_ = true;
        full_.clear();
      }
      cv_.notify_all();
      writer_.join();
    }
  }

  void add(const RowView& r) {
    if (!current_) current_ = takeSpare();
    for (int c = 0; c < 5; ++c) {
      if (r.null[c]) {
        current_->lens.push_back(NULL_LEN);
      } else {
        current_->lens.push_back(static_cast<uint32_t>(r.col[c].size()));
        current_->bytes.append(r.col[c]);
      }
    }
    if (current_->bytes.size() >= CHUNK_BYTES) pushFull();
  }

  // Waits until every row is in the answer.
  void finish() {
    if (current_) pushFull();
    {
      std::lock_guard<std::mutex> lock(m_);
      closed_ = true;
    }
    cv_.notify_all();
    writer_.join();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  static constexpr uint32_t NULL_LEN = UINT32_MAX;
  static constexpr size_t CHUNK_BYTES = 1 << 20;
  static constexpr size_t MAX_CHUNKS = 4;

  struct Chunk {
    std::string bytes;
    std::vector<uint32_t> lens;  // five per row
  };

  std::unique_ptr<Chunk> takeSpare() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return !spare_.empty() || chunks_ < MAX_CHUNKS || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    if (spare_.empty()) {
      ++chunks_;
      auto c = std::make_unique<Chunk>();
      c->bytes.reserve(CHUNK_BYTES + (64 << 10));
      return c;
    }
    auto c = std::move(spare_.back());
    spare_.pop_back();
    return c;
  }

  void pushFull() {
    {
      std::lock_guard<std::mutex> lock(m_);
      full_.push_back(std::move(current_));
    }
    cv_.notify_all();
  }

  void writeAll() {
    try {
      // The answer's tens of megabytes are first touched here, while the
      // other thread already steps the first rows.
      out_.raw(RECORDS_OPEN);
      bool first = true;
      for (;;) {
        std::unique_ptr<Chunk> c;
        {
          std::unique_lock<std::mutex> lock(m_);
          cv_.wait(lock, [&] { return !full_.empty() || closed_; });
          if (full_.empty()) return;
          c = std::move(full_.front());
          full_.pop_front();
        }
        const char* p = c->bytes.data();
        for (size_t i = 0; i < c->lens.size(); i += 5) {
          RowView r;
          for (int k = 0; k < 5; ++k) {
            const uint32_t n = c->lens[i + k];
            r.null[k] = n == NULL_LEN;
            if (!r.null[k]) {
              r.col[k] = std::string_view(p, n);
              p += n;
            }
          }
          writeRow(out_, r, first);
          first = false;
        }
        c->bytes.clear();
        c->lens.clear();
        {
          std::lock_guard<std::mutex> lock(m_);
          spare_.push_back(std::move(c));
        }
        cv_.notify_all();
      }
    } catch (...) {
      {
        std::lock_guard<std::mutex> lock(m_);
        failure_ = std::current_exception();
      }
      cv_.notify_all();
    }
  }

  AnswerBuffer& out_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::unique_ptr<Chunk>> full_;
  std::vector<std::unique_ptr<Chunk>> spare_;
  std::unique_ptr<Chunk> current_;
  size_t chunks_ = 0;
  bool closed_ = false;
  std::exception_ptr failure_;
  std::thread writer_;  // last: started once everything above exists
};

}  // namespace

namespace {

void readInto(Connection& db, AnswerBuffer& out, size_t expectedBytes, ReadMode mode) {
  // Records and settings come from one snapshot: a writer commits a record
  // and the setting that goes with it together, and a read between its two
  // queries would otherwise see one without the other.
  db.exec("BEGIN DEFERRED");
  struct EndRead {
    Connection& db;
    ~EndRead() {
      if (!sqlite3_get_autocommit(db.handle())) sqlite3_exec(db.handle(), "COMMIT", nullptr, nullptr, nullptr);
    }
  } endRead{db};
  {
    Statement s(db, "SELECT collection, id, data, updated_at, deleted_at FROM records");
    const bool pipelined =
        mode == ReadMode::TwoThreads || (mode == ReadMode::Automatic && expectedBytes >= PIPELINE_FROM_BYTES);
    if (pipelined) {
      RowPipe pipe(out);
      while (s.step()) pipe.add(rowOf(s));
      pipe.finish();
    } else {
      out.raw(RECORDS_OPEN);
      bool first = true;
      while (s.step()) {
        writeRow(out, rowOf(s), first);
        first = false;
      }
    }
  }
  out.raw("],\"settings\":{");
  {
    Statement s(db, "SELECT key, value FROM settings");
    bool first = true;
    while (s.step()) {
      if (!first) out.raw(",");
      first = false;
      out.text(s.columnText(0));
      out.raw(":");
      out.text(s.columnText(1));
    }
  }
  out.raw("}}");
}

}  // namespace

std::string readAll(Connection& db, size_t expectedBytes, ReadMode mode) {
  AnswerBuffer out(expectedBytes);
  readInto(db, out, expectedBytes, mode);
  return out.take();
}

void readAllTo(Connection& db, const ReadSink& sink, size_t expectedBytes) {
  AnswerBuffer out(&sink);
  readInto(db, out, expectedBytes, ReadMode::Automatic);
  out.take();
}

size_t expectedReadBytes(const std::filesystem::path& path) {
  // The answer is about the size of the file plus its escapes.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) / 4 * 5 : 0;
}

Json dbRead(const Json&) { return Json(dbReadText()); }

std::string dbReadText() {
  const auto path = dbPath();
  // Sizing the buffer once saves copying tens of megabytes while it grows.
  const size_t expected = expectedReadBytes(path);
  Connection db(path);
  return readAll(db, expected);
}

Json dbWrite(const Json& args) {
  dbWriteText(args["patch"].asString());
  return Json();
}

void dbWriteText(std::string_view text) {
  // The whole patch is checked before the database is opened, so a bad patch
  // cannot leave half of itself behind.
  const Patch patch = parsePatch(text);
  Connection db(dbPath());
  applyPatch(db, patch);
}

Json dbStats(const Json&) {
  const auto path = dbPath();
  struct stat st {};
  const long long bytes = ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
  Connection db(path);
  const long long live = countOf(db, "SELECT COUNT(*) FROM records WHERE deleted_at IS NULL");
  const long long tombstones = countOf(db, "SELECT COUNT(*) FROM records WHERE deleted_at IS NOT NULL");
  std::string out = "{\"path\":";
  appendJsonString(out, pathText(path));
  out += ",\"bytes\":" + std::to_string(bytes);
  out += ",\"records\":" + std::to_string(live);
  out += ",\"tombstones\":" + std::to_string(tombstones) + "}";
  return Json(out);
}

Json dbIsEmpty(const Json&) {
  Connection db(dbPath());
  return Json(countOf(db, "SELECT (SELECT COUNT(*) FROM records) + (SELECT COUNT(*) FROM settings)") == 0);
}

Json flushDb(const Json&) {
  Connection db(dbPath());
  checkpoint(db, "FULL");
  return Json();
}

}  // namespace tolvar::host
