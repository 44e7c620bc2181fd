// Shared pieces of the record-store benchmarks: a throwaway data folder, a
// wall clock, the median of several runs, and the bare SQLite baseline's
// connection set up as the store sets up its own.
#pragma once

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tolvar::bench {

inline double secondsOf(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

inline double median(std::vector<double> xs) {
  std::sort(xs.begin(), xs.end());
  const size_t n = xs.size();
  return n % 2 ? xs[n / 2] : (xs[n / 2 - 1] + xs[n / 2]) / 2;
}

// A fresh folder under the system's temporary folder; the data directory
// for the store's commands is pointed into it.
struct BenchFolder {
  std::filesystem::path root;
  BenchFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tolvar-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
      std::perror("mkdtemp");
      std::exit(2);
    }
    root = tmpl;
  }
  ~BenchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  // Points XDG_DATA_HOME at <root>/<name> and answers the store's file there.
  std::filesystem::path useDataHome(const std::string& name) const {
    const auto home = root / name;
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    return home / "au.tolvar.desktop" / "tolvar.db";
  }
};

inline void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, db ? sqlite3_errmsg(db) : "?");
    std::exit(2);
  }
}

// The baseline's connection: the same file flags, busy timeout and pragmas
// as the store's own, on a file whose schema already exists.
inline sqlite3* bareOpen(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr),
        db, "open");
  sqlite3_busy_timeout(db, 5000);
  check(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr), db,
        "pragmas");
  return db;
}

inline int report(const char* name, double ratio, double limit) {
  std::printf("bench: %s ratio=%.2f limit=%g\n", name, ratio, limit);
  return ratio <= limit ? 0 : 1;
}

}  // namespace tolvar::bench
