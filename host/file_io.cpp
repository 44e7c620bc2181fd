/*
 * Reads and writes files through raw POSIX calls and checks or repairs UTF-8 text. A write goes to
 * a temporary file, is flushed, renamed onto its target, and then the folder is flushed. The
 * rename comes only after flush and close have succeeded, so a failed write leaves the target as
 * it was. Writing reports errors by throwing CommandError, while reading answers false and leaves
 * the reason in errno. The text functions share one decoder and differ in what they do with a
 * malformed byte.
 */
#include "host/file_io.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "host/commands.hpp"

namespace tolvar::host {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void failWith(int err) { throw CommandError(systemErrorText(err)); }

bool writeAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // A write may take fewer bytes than offered, so the loop moves on by what was accepted and
    // tries again after a signal.
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Makes a rename durable: the new directory entry is on the disk too.
void syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Length of the UTF-8 sequence starting at s[i], or 0 when it is malformed.
size_t utf8SequenceAt(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n;
  unsigned cp;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Indexed by sequence length, the smallest code point that needs it. C0 AF decodes to 0x2F,
  // below 0x80, so this overlong slash is refused.
  static const unsigned minimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string systemErrorText(int err) { return std::strerror(err); }

bool readWholeFile(const fs::path& path, std::string& out) {
  // Without blocking, so that a FIFO in the file's place is refused below
  // rather than waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  out.clear();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return false;
  }
  // The size is only a hint for the reservation; the loop reads until end of file, so a file that
  // grows meanwhile is still read.
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      errno = err;
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

bool writeFileDurably(const fs::path& temp, const fs::path& target, std::string_view bytes, bool noReplace) {
  bool given = false;
  return writeFileDurably(
      temp, target,
      [&]() -> std::string_view {
        // The second call answers empty, which ends the writing. Empty bytes end it at the first
        // call and still produce an empty file.
        if (given) return {};
        given = true;
        return bytes;
      },
      noReplace);
}

bool writeFileDurably(const fs::path& temp, const fs::path& target, const ChunkSource& chunks, bool noReplace) {
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) failWith(errno);
  try {
    for (std::string_view piece = chunks(); !piece.empty(); piece = chunks()) {
      if (!writeAll(fd, piece)) failWith(errno);
    }
    // Flushed before the rename, or a crash could leave the target's name on incomplete content.
    if (::fsync(fd) != 0) failWith(errno);
  } catch (...) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  // Outside the try block, so that a failing close is not followed by a second one on the same
  // descriptor.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    failWith(err);
  }
  int rc;
  if (noReplace) {
    rc = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EEXIST) {
      ::unlink(temp.c_str());
      return false;
    }
    // A file system without the no-replace rename: the caller has already
    // checked that the name is free.
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) rc = ::rename(temp.c_str(), target.c_str());
  } else {
    rc = ::rename(temp.c_str(), target.c_str());
  }
  if (rc != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    failWith(err);
  }
  syncFolder(target.parent_path());
  return true;
}

fs::path tempNameIn(const fs::path& folder) {
  static std::atomic<unsigned> counter{0};
  // The process id separates running processes and the atomic counter separates calls and threads
  // within one: process 812 starts with .tolvar-812-1.part.
  return folder / (".tolvar-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".part");
}

bool entryExists(const fs::path& path) {
  struct stat st {};
  // lstat looks at the link itself; stat would follow a dangling link and report its name as free.
  return ::lstat(path.c_str(), &st) == 0;
}

bool isValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8SequenceAt(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string pathText(const fs::path& path) {
  const std::string& raw = path.native();
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size();) {
    const size_t n = utf8SequenceAt(raw, i);
    if (n == 0) {
      // One U+FFFD replaces one bad byte, and decoding resumes at the very next byte.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(raw, i, n);
      i += n;
    }
  }
  return out;
}

std::string wellFormedText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8SequenceAt(text, i);
    if (n != 0) {
      out.append(text, i, n);
      i += n;
      continue;
    }
    out += "\xEF\xBF\xBD";
    const auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const bool surrogate = b(i) == 0xED && i + 2 < text.size() && b(i + 1) >= 0xA0 && b(i + 1) <= 0xBF &&
                           (b(i + 2) & 0xC0) == 0x80;
    // ED A0 80 is skipped whole and gives one U+FFFD; stepping by one byte would give three.
    i += surrogate ? 3 : 1;
  }
  return out;
}

}  // namespace tolvar::host
