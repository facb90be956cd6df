// Interface texts looked up by localisation key.
//
// FIXME: returns the English text until the localisation tables exist; then this becomes
// `tr(key)` and the English argument goes.
#pragma once

#include <string>
#include <string_view>

namespace quoril {

inline std::string ui_text(std::string_view key, std::string_view english) {
  (void)key;
  return std::string(english);
}

}  // namespace quoril
