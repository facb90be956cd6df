// Interface texts by localisation key, with the English text for keys the tables do not
// hold yet (the lookup answers such a key with the key itself).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "ui/commands/localisation.h"

namespace quoril {

inline std::string ui_text(std::string_view key, std::string_view english) {
  const std::string_view text = tr(key);
  return std::string(text == key ? english : text);
}

inline std::string ui_text_args(std::string_view key, std::string_view english, std::initializer_list<TrArg> args) {
  const std::string_view text = tr(key);
  return fill_placeholders(text == key ? english : text, std::span<const TrArg>(args.begin(), args.size()));
}

}  // namespace quoril
