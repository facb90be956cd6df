// Whether two paths name the same file: equal component by component, else equal once both
// are made canonical (symbolic links, "." and ".." resolved).
#pragma once

#include <filesystem>

namespace quoril {

// Components as compared: a leading "/" or a leading "." counts, other "." and empty
// components do not; ".." is a name like any other. No file system access.
bool paths_equal_by_components(const std::filesystem::path& a, const std::filesystem::path& b);
bool paths_refer_to_same_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace quoril
