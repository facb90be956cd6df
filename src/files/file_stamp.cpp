/*
 * Reads file status into comparable stamps and answers questions about modification from them,
 * with a failed status read giving an empty stamp or false.
 */
#include "files/file_stamp.h"

namespace quoril {

FileStamp file_stamp_of(const struct stat& st) {
  return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                   static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return file_stamp_of(st);
}

// False also covers equal times and a failed read, so it does not prove that b is the older.
bool modified_before(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  // Nanoseconds count only within the same second: 5 s 900 ns is before 6 s 100 ns.
  if (sa.st_mtim.tv_sec != sb.st_mtim.tv_sec) return sa.st_mtim.tv_sec < sb.st_mtim.tv_sec;
  return sa.st_mtim.tv_nsec < sb.st_mtim.tv_nsec;
}

bool changed_since(const std::filesystem::path& path, const std::optional<FileStamp>& recorded) {
  if (!recorded) return false;
  const auto now = file_stamp(path);
  return now && *now != *recorded;
}

}  // namespace quoril
