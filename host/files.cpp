#include "host/files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "host/base64.hpp"
#include "host/commands.hpp"
#include "host/file_io.hpp"
#include "host/paths.hpp"

namespace tolvar::host {

namespace fs = std::filesystem;

namespace {

constexpr size_t KEEP_BACKUPS = 14;
constexpr long long LOG_ROTATE_BYTES = 500000;
// A directory entry holds at most 255 bytes, and a numbered copy adds up to
// " (9999)".
constexpr size_t MAX_FILENAME = 248;

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool hasControlCharacter(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080 to U+009F are written C2 80 to C2 9F.
    if (c == 0xC2 && i + 1 < s.size()) {
      const auto next = static_cast<unsigned char>(s[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

bool isReservedDeviceName(std::string_view name) {
  std::string stem = lowerAscii(name.substr(0, name.find('.')));
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '\t' || stem.back() == '\n' ||
                           stem.back() == '\r' || stem.back() == '\v' || stem.back() == '\f'))
    stem.pop_back();
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
  return stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) && stem[3] >= '0' &&
         stem[3] <= '9';
}

Json writeSavedFile(const std::string& filename, std::string_view bytes) {
  const fs::path folder = exportDir();
  const fs::path path = uniquePath(folder, filename);
  writeFileDurably(tempNameIn(folder), path, bytes);
  return Json(pathText(path));
}

}  // namespace

void validateFilename(std::string_view name) {
  bool ok = !name.empty() && name.size() <= MAX_FILENAME && isValidUtf8(name) &&
            name.find_first_of("/:\\") == std::string_view::npos && name.find("..") == std::string_view::npos &&
            !hasControlCharacter(name);
  if (ok) {
    const size_t dot = name.rfind('.');
    static const char* const allowed[] = {"json", "html", "csv", "pdf", "txt", "zip", "jpg"};
    ok = dot != std::string_view::npos && dot != 0 &&
         std::any_of(std::begin(allowed), std::end(allowed),
                     [&](const char* ext) { return lowerAscii(name.substr(dot + 1)) == ext; });
  }
  if (ok) ok = !isReservedDeviceName(name);
  if (!ok) throw CommandError("invalid filename");
}

fs::path uniquePath(const fs::path& folder, const std::string& name) {
  if (!entryExists(folder / name)) return folder / name;
  const size_t dot = name.rfind('.');
  const bool hasExt = dot != std::string::npos && dot != 0;
  const std::string stem = hasExt ? name.substr(0, dot) : name;
  const std::string ext = hasExt ? name.substr(dot) : "";
  for (int n = 2; n <= 9999; ++n) {
    fs::path candidate = folder / (stem + " (" + std::to_string(n) + ")" + ext);
    if (!entryExists(candidate)) return candidate;
  }
  return folder / name;
}

Json saveBackup(const Json& args) {
  const std::string& content = args["content"].asString();
  bool given = false;
  return saveBackupFrom(args["date"].asString(), [&]() -> std::string_view {
    if (given) return {};
    given = true;
    return content;
  });
}

Json saveBackupFrom(const std::string& date, const ChunkSource& content) {
  const bool dateOk =
      date.size() == 10 && std::all_of(date.begin(), date.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
  if (!dateOk) throw CommandError("invalid date");

  const fs::path folder = dataSubdir("backups");
  const std::string name = "tolvar-backup-" + date + ".json";
  const fs::path path = folder / name;
  // The day's earlier backup is replaced only once the new one is wholly on
  // the disk: this runs after a failed store write, when the disk may be full.
  writeFileDurably(folder / (name + ".part"), path, content);

  std::error_code ec;
  std::vector<fs::path> backups;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    if (!isValidUtf8(file) || file == name) continue;
    if (file.size() >= 19 && file.rfind("tolvar-backup-", 0) == 0 && file.compare(file.size() - 5, 5, ".json") == 0)
      backups.push_back(it->path());
  }
  if (ec) throw CommandError(ec.message());
  std::sort(backups.begin(), backups.end());
  // The backup just written always stays; the oldest of the others go.
  size_t kept = backups.size() + 1;
  for (const fs::path& old : backups) {
    if (kept <= KEEP_BACKUPS) break;
    std::error_code ignored;
    fs::remove(old, ignored);
    --kept;
  }
  return Json(pathText(path));
}

void appendLogLine(const fs::path& folder, std::string_view line) {
  const fs::path path = folder / "errors.log";
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > LOG_ROTATE_BYTES)
    ::rename(path.c_str(), (folder / "errors.old.log").c_str());
  // Never through a link planted in the log's place, and never waiting on
  // a FIFO there.
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0) {
    if (errno == ELOOP) throw CommandError("the error log is a link, which Tolvar does not follow");
    throw CommandError(systemErrorText(errno));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::fstat(fd, &st) != 0) throw CommandError(systemErrorText(errno));
  if (!S_ISREG(st.st_mode)) throw CommandError("the error log is not a regular file");
  // The log stays one entry per line. Appenders take turns (threads and
  // other starts alike), so the look at the last byte, the write and the
  // undo of a partial write see no one else's line in between.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  if (::fstat(fd, &st) != 0) throw CommandError(systemErrorText(errno));
  const off_t before = st.st_size;
  std::string text;
  text.reserve(line.size() + 2);
  // A line cut short earlier (a full disk, a crash) is ended first, so this
  // entry never continues it.
  char last = '\n';
  if (before > 0 && ::pread(fd, &last, 1, before - 1) != 1) last = '\n';
  if (last != '\n') text.push_back('\n');
  text.append(line);
  text.push_back('\n');
  // One write in append mode, so concurrent writers never interleave a line.
  const ssize_t n = ::write(fd, text.data(), text.size());
  const int err = errno;
  if (n >= 0 && static_cast<size_t>(n) == text.size()) return;
  // A part of the entry reached the disk (it is full): take it back, so the
  // log ends on a whole line again.
  if (n > 0 && ::ftruncate(fd, before) != 0) {
    // Then the next entry ends the fragment's line before its own (above).
  }
  if (n < 0) throw CommandError(systemErrorText(err));
  throw CommandError("the error log line could not be written whole (the disk may be full)");
}

Json logError(const Json& args) {
  appendLogLine(dataSubdir("logs"), args["entry"].asString());
  return Json();
}

Json exportErrorLog(const Json&) {
  const fs::path logs = dataSubdir("logs");
  std::string text, current;
  if (!readWholeFile(logs / "errors.old.log", text)) text.clear();
  text += readWholeFile(logs / "errors.log", current) ? current : std::string("no errors logged");
  const fs::path folder = exportDir();
  const fs::path path = folder / "tolvar-error-log.txt";
  writeFileDurably(tempNameIn(folder), path, text);
  return Json(pathText(path));
}

Json saveFile(const Json& args) {
  const std::string& filename = args["filename"].asString();
  validateFilename(filename);
  // A lone surrogate in the text is written as U+FFFD, as the browser's own
  // download writes it: a file of ill-formed UTF-8 is refused by the
  // programs it is opened in.
  return writeSavedFile(filename, wellFormedText(args["content"].asString()));
}

Json saveFileBase64(const Json& args) {
  const std::string& filename = args["filename"].asString();
  validateFilename(filename);
  const std::string bytes = base64Decode(args["contentB64"].asString());
  return writeSavedFile(filename, bytes);
}

Json shareFile(const Json&) { throw CommandError("sharing a file is only implemented on Android"); }

}  // namespace tolvar::host
