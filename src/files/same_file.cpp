/*
 * Compares the spelling of two paths first and asks the file system only when that differs.
 */
#include "files/same_file.h"

#include <string_view>
#include <system_error>
#include <vector>

namespace quoril {

namespace fs = std::filesystem;

namespace {

// The views point into `path`, which must outlive them. "/a//./b/" gives "/", "a", "b", while
// "./a" keeps its dot.
std::vector<std::string_view> comparable_components(const std::string& path) {
  std::vector<std::string_view> parts;
  std::string_view rest(path);
  if (rest.starts_with('/')) parts.push_back("/");
  std::size_t begin = 0;
  while (begin <= rest.size()) {
    std::size_t end = rest.find('/', begin);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view part = rest.substr(begin, end - begin);
    if (!part.empty() && (part != "." || parts.empty())) parts.push_back(part);
    begin = end + 1;
  }
  return parts;
}

}  // namespace

bool paths_equal_by_components(const fs::path& a, const fs::path& b) {
  return comparable_components(a.native()) == comparable_components(b.native());
}

bool paths_refer_to_same_file(const fs::path& a, const fs::path& b) {
  if (paths_equal_by_components(a, b)) return true;
  std::error_code ea, eb;
  const fs::path ca = fs::weakly_canonical(a, ea), cb = fs::weakly_canonical(b, eb);
  // A path that cannot be resolved counts as different, and so do two hard links to one file,
  // because only names are compared.
  return !ea && !eb && ca == cb;
}

}  // namespace quoril
