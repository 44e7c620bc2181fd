/*
 * Resolves /proc/self/exe to the program's path, asks statx for that file's birth time and gives
 * null at the first step that fails.
 */
#include "host/install_stamp.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace tolvar::host {

Json installStamp(const Json&) {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return Json();
  path[n] = '\0';
  struct statx st {};
  if (statx(AT_FDCWD, path, 0, STATX_BTIME, &st) != 0) return Json();
  // statx can succeed without a birth time, so the mask decides.
  if (!(st.stx_mask & STATX_BTIME) || st.stx_btime.tv_sec < 0) return Json();
  const unsigned long long ns =
      static_cast<unsigned long long>(st.stx_btime.tv_sec) * 1000000000ULL + st.stx_btime.tv_nsec;
  return Json(std::to_string(ns));
}

}  // namespace tolvar::host
