#include "host/adoption.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "host/commands.hpp"
#include "host/file_io.hpp"
#include "host/paths.hpp"

namespace tolvar::host {

namespace fs = std::filesystem;

namespace {

std::error_code plainRename(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return ec;
}

// True when the file starts with an SQLite header that says write-ahead-log
// mode. Only such a database is checkpointed: SQLite discards the log and
// shared-memory files of a file it does not recognise, and those may be all
// that is left of the user's last changes.
bool isWalDatabase(const fs::path& db) {
  unsigned char header[100] = {};
  FILE* f = std::fopen(db.c_str(), "rb");
  if (!f) return false;
  const size_t n = std::fread(header, 1, sizeof header, f);
  std::fclose(f);
  return n == sizeof header && std::memcmp(header, "SQLite format 3", 16) == 0 && header[18] == 2 && header[19] == 2;
}

// Folds the copied write-ahead log into the copied database file, as the
// record store's first open would, so that the main file alone holds every
// committed transaction; SQLite removes the log and the shared-memory file
// when the connection closes. A database that cannot be checkpointed is left
// as copied: its files then travel together below.
void checkpoint(const fs::path& db) {
  if (!isWalDatabase(db)) return;
  sqlite3* conn = nullptr;
  if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(conn, 5000);
    sqlite3_exec(conn, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
  }
  sqlite3_close(conn);
}

}  // namespace

namespace {

std::mutex g_blockerLock;
std::string g_blocker;

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Copies one regular file. A source that cannot be opened or read is left
// out (answers false with `why` set, nothing left at `to`); a target that
// cannot be written throws its error text.
bool copyFile(const fs::path& from, const fs::path& to, std::string& why) {
  // Not through a link, and never waiting on a FIFO put in a file's place.
  Fd in{::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
  if (in.fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "not a regular file";
    return false;
  }
  Fd out{::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, st.st_mode & 0777)};
  if (out.fd < 0) throw std::string(std::strerror(errno));
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::strerror(errno);
      ::unlink(to.c_str());
      return false;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out.fd, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        const std::string err = w < 0 ? std::strerror(errno) : "nothing could be written";
        ::unlink(to.c_str());
        throw err;
      }
      done += w;
    }
  }
  if (::close(out.fd) != 0) {
    out.fd = -1;
    const std::string err = std::strerror(errno);
    ::unlink(to.c_str());
    throw err;
  }
  out.fd = -1;
  return true;
}

std::string copyInto(const fs::path& from, const fs::path& to, std::vector<SkippedEntry>& skipped, bool top) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) return ec.message();
  fs::directory_iterator it(from, ec), end;
  if (ec) {
    if (top) return ec.message();
    skipped.push_back({from, ec.message()});
    return "";
  }
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path target = to / it->path().filename();
    const fs::file_type type = it->symlink_status(ec).type();
    if (ec) {
      skipped.push_back({it->path(), ec.message()});
      ec.clear();
      continue;
    }
    if (type == fs::file_type::directory) {
      if (std::string err = copyInto(it->path(), target, skipped, false); !err.empty()) return err;
    } else if (type == fs::file_type::regular) {
      std::string why;
      try {
        if (!copyFile(it->path(), target, why)) skipped.push_back({it->path(), why});
      } catch (const std::string& err) {
        return pathText(target) + ": " + err;
      }
    } else {
      skipped.push_back({it->path(), type == fs::file_type::symlink ? "a link" : "not a regular file or folder"});
    }
  }
  if (ec) {
    if (top) return ec.message();
    skipped.push_back({from, ec.message()});
  }
  return "";
}

}  // namespace

std::string copyDirAll(const fs::path& from, const fs::path& to, std::vector<SkippedEntry>* skipped) {
  std::vector<SkippedEntry> own;
  return copyInto(from, to, skipped ? *skipped : own, true);
}

std::string adoptionBlocker() {
  std::lock_guard<std::mutex> lock(g_blockerLock);
  return g_blocker;
}

void setAdoptionBlocker(std::string why) {
  std::lock_guard<std::mutex> lock(g_blockerLock);
  g_blocker = std::move(why);
}

AdoptResult adoptLegacyDataDir(const RenameFn& renameStep, std::vector<SkippedEntry>* skippedOut) {
  const RenameFn& rename = renameStep ? renameStep : RenameFn(plainRename);
  fs::path data;
  try {
    data = dataDir();
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  std::error_code ec;
  // The new database is the only marker that adoption has happened.
  if (fs::exists(data / "tolvar.db", ec)) return false;
  if (ec) return ec.message();
  const fs::path parent = data.parent_path();
  if (parent.empty() || parent == data) return false;
  const fs::path legacy = parent / LEGACY_APP_ID;
  if (!fs::exists(legacy / "ferrow.db", ec)) return false;

  std::vector<SkippedEntry> skipped;
  if (std::string err = copyDirAll(legacy, data, &skipped); !err.empty()) return err;
  for (const SkippedEntry& e : skipped) {
    // Only the database's own files must come along; anything else left out
    // is reported and passed over.
    const std::string name = e.path.filename().string();
    if (e.path.parent_path() == legacy && (name == "ferrow.db" || name == "ferrow.db-wal" || name == "ferrow.db-shm"))
      return name + ": " + e.reason;
    if (skippedOut) skippedOut->push_back(e);
  }

  checkpoint(data / "ferrow.db");
  // Files of an earlier attempt that stopped before its commit point belong
  // to no database now; left in place they would be read as this one's log.
  for (const char* suffix : {"-wal", "-shm"}) {
    const fs::path stale = data / (std::string("tolvar.db") + suffix);
    fs::remove(stale, ec);
    if (ec) return ec.message();
  }
  // The log and shared-memory files move first and the main file last:
  // `tolvar.db` appearing is the commit point, so a failure before it leaves
  // no half-adopted database and the next start tries again.
  for (const char* suffix : {"-wal", "-shm", ""}) {
    const fs::path from = data / (std::string("ferrow.db") + suffix);
    if (!fs::exists(from, ec)) continue;
    if (std::error_code err = rename(from, data / (std::string("tolvar.db") + suffix))) return err.message();
  }
  return true;
}

void adoptAndReport() {
  std::vector<SkippedEntry> skipped;
  const AdoptResult result = adoptLegacyDataDir({}, &skipped);
  for (const SkippedEntry& e : skipped)
    std::fprintf(stderr, "tolvar: adoption left out %s: %s\n", pathText(e.path).c_str(), pathText(e.reason).c_str());
  if (const std::string* err = std::get_if<std::string>(&result)) {
    std::fprintf(stderr, "tolvar: could not adopt %s: %s\n", LEGACY_APP_ID, err->c_str());
    setAdoptionBlocker("the data of the earlier installation (" + std::string(LEGACY_APP_ID) +
                       ") could not be copied: " + *err +
                       ". It is left as it was, and Tolvar tries again at its next start.");
  } else {
    setAdoptionBlocker("");
    if (std::get<bool>(result)) std::fprintf(stderr, "tolvar: adopted data from %s\n", LEGACY_APP_ID);
  }
}

}  // namespace tolvar::host
