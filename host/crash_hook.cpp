#include "host/crash_hook.hpp"

#include <cxxabi.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

#include "host/build_settings.hpp"

namespace tolvar::host {

namespace {

constexpr long long LOG_ROTATE_BYTES = 500000;

// Paths fixed at install time, so the hook never allocates or resolves.
char g_folder[4096];
char g_log[4096 + 32];
char g_oldLog[4096 + 32];
std::atomic<bool> g_installed{false};
// Set once a crash line is written: an uncaught exception ends in abort(),
// whose SIGABRT must not log the same crash a second time.
std::atomic<bool> g_logged{false};

std::terminate_handler g_previousTerminate = nullptr;

struct SignalSlot {
  int sig;
  const char* name;
  struct sigaction previous;
};
SignalSlot g_signals[] = {
    {SIGSEGV, "SIGSEGV", {}}, {SIGBUS, "SIGBUS", {}}, {SIGFPE, "SIGFPE", {}},
    {SIGILL, "SIGILL", {}},   {SIGABRT, "SIGABRT", {}}, {SIGSYS, "SIGSYS", {}},
    {SIGTRAP, "SIGTRAP", {}},
};

// Appends src to out at *pos, within cap; answers false when it did not fit.
bool put(char* out, size_t cap, size_t* pos, const char* src) {
  for (; *src; ++src) {
    if (*pos + 1 >= cap) return false;
    out[(*pos)++] = *src;
  }
  return true;
}

// Decimal text of a non-negative number into buf (at least 24 bytes).
const char* decimal(char* buf, unsigned long long v) {
  char* p = buf + 23;
  *p = '\0';
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  return p;
}

const char* hex(char* buf, unsigned long long v) {
  char* p = buf + 23;
  *p = '\0';
  do {
    *--p = "0123456789abcdef"[v & 15];
    v >>= 4;
  } while (v);
  *--p = 'x';
  *--p = '0';
  return p;
}

long long nowSeconds() {
  struct timespec ts {};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
  return ts.tv_sec;
}

void writeCrash(const char* message) {
  if (!g_installed.load()) return;
  char line[8192];
  const size_t len = formatCrashLine(line, sizeof line, nowSeconds(), CRASH_SOURCE_TAG, message);
  appendCrashLine(line, len);
}

void onTerminate() {
  // Name what is being thrown: the exception's type and text, and the thread.
  char message[4096];
  size_t pos = 0;
  char thread[64] = "";
  pthread_getname_np(pthread_self(), thread, sizeof thread);
  put(message, sizeof message, &pos, "uncaught exception");
  if (std::exception_ptr current = std::current_exception()) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type) {
      int status = 0;
      char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
      put(message, sizeof message, &pos, " ");
      put(message, sizeof message, &pos, status == 0 && name ? name : type->name());
      std::free(name);
    }
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      put(message, sizeof message, &pos, ": ");
      put(message, sizeof message, &pos, e.what());
    } catch (...) {
    }
  } else {
    put(message, sizeof message, &pos, " (std::terminate called without an exception)");
  }
  put(message, sizeof message, &pos, " on thread ");
  put(message, sizeof message, &pos, thread[0] ? thread : "unnamed");
  message[pos] = '\0';
  writeCrash(message);
  g_logged.store(true);
  if (g_previousTerminate) g_previousTerminate();
  std::abort();
}

void onSignal(int sig, siginfo_t* info, void*) {
  SignalSlot* slot = nullptr;
  for (auto& s : g_signals)
    if (s.sig == sig) slot = &s;
  if (!g_logged.load()) {
    char message[256];
    size_t pos = 0;
    char num[24];
    put(message, sizeof message, &pos, "fatal signal ");
    put(message, sizeof message, &pos, slot ? slot->name : "?");
    put(message, sizeof message, &pos, " (");
    put(message, sizeof message, &pos, decimal(num, static_cast<unsigned>(sig)));
    put(message, sizeof message, &pos, ")");
    if (info && info->si_code > 0 && sig != SIGABRT) {  // a fault, not a signal sent by a process
      put(message, sizeof message, &pos, " at address ");
      put(message, sizeof message, &pos, hex(num, reinterpret_cast<unsigned long long>(info->si_addr)));
    }
    message[pos] = '\0';
    writeCrash(message);
  }
  // Let the crash proceed: put the earlier handling back and deliver the
  // signal again; it is blocked here, so it arrives when this handler
  // returns (a fault would also recur at the faulting instruction).
  if (slot) sigaction(sig, &slot->previous, nullptr);
  else signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

size_t formatCrashLine(char* out, size_t cap, long long ts, const char* tag, const char* msg) {
  size_t pos = 0;
  char num[24];
  // The closing `"}` and the line feed are always written: keep room for them.
  const size_t tail = 3;
  const size_t limit = cap - tail;
  put(out, limit, &pos, "{\"ts\":");
  if (ts < 0) ts = 0;
  put(out, limit, &pos, decimal(num, static_cast<unsigned long long>(ts)));
  put(out, limit, &pos, ",\"source\":\"");
  put(out, limit, &pos, tag);
  put(out, limit, &pos, "\",\"msg\":\"");
  for (const char* p = msg ? msg : ""; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"') {
      if (pos + 1 >= limit) break;
      out[pos++] = '\'';
    } else if (c == '\\') {
      if (pos + 2 >= limit) break;
      out[pos++] = '\\';
      out[pos++] = '\\';
    } else if (c < 0x20 || c == 0x7f) {
      if (pos + 1 >= limit) break;
      out[pos++] = ' ';
    } else {
      // Never cut a UTF-8 sequence in two: stop before a lead byte whose
      // sequence does not fit.
      size_t n = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
      if (pos + n >= limit) break;
      out[pos++] = static_cast<char>(c);
    }
  }
  out[pos++] = '"';
  out[pos++] = '}';
  out[pos++] = '\n';
  return pos;
}

std::string crashLine(long long ts, const char* tag, const char* msg) {
  std::string buf(std::strlen(msg ? msg : "") * 2 + std::strlen(tag) + 64, '\0');
  buf.resize(formatCrashLine(buf.data(), buf.size(), ts, tag, msg));
  return buf;
}

void appendCrashLine(const char* line, size_t len) {
  if (!g_installed.load()) return;
  // mkdir -p on the fixed folder, one level at a time.
  char partial[sizeof g_folder];
  for (size_t i = 0; g_folder[i]; ++i) {
    partial[i] = g_folder[i];
    if (g_folder[i + 1] == '/' || g_folder[i + 1] == '\0') {
      partial[i + 1] = '\0';
      mkdir(partial, 0755);
    }
  }
  struct stat st {};
  if (lstat(g_log, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > LOG_ROTATE_BYTES) rename(g_log, g_oldLog);
  // Never through a link planted in the log's place, never waiting on a FIFO.
  const int fd = open(g_log, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) return;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return;
  }
  // A line cut short earlier (a full disk) is ended first, so this entry
  // never continues it.
  char last = '\n';
  if (st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') {
    ssize_t ignored = write(fd, "\n", 1);
    (void)ignored;
  }
  // One write of the whole line, as every appender of this log does.
  ssize_t ignored = write(fd, line, len);
  (void)ignored;
  close(fd);
}

void installCrashHook(const std::filesystem::path& logsFolder) {
  const std::string folder = logsFolder.string();
  if (folder.empty() || folder.size() >= sizeof g_folder) return;
  std::memcpy(g_folder, folder.c_str(), folder.size() + 1);
  std::memcpy(g_log, folder.c_str(), folder.size());
  std::memcpy(g_log + folder.size(), "/errors.log", sizeof "/errors.log");
  std::memcpy(g_oldLog, folder.c_str(), folder.size());
  std::memcpy(g_oldLog + folder.size(), "/errors.old.log", sizeof "/errors.old.log");
  const bool first = !g_installed.exchange(true);
  g_logged.store(false);
  if (!first) return;

  g_previousTerminate = std::set_terminate(onTerminate);
  // A stack overflow leaves no stack to run the handler on: give the main
  // thread a spare one.
  static char altStack[64 * 1024];
  stack_t ss {};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  sigaltstack(&ss, nullptr);
  for (auto& s : g_signals) {
    struct sigaction sa {};
    sa.sa_sigaction = onSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(s.sig, &sa, &s.previous);
  }
}

void recordCrash(const char* message) { writeCrash(message); }

}  // namespace tolvar::host
