// A notice's record: a modal message with a title and a body, shown until dismissed. Kept
// apart from the notices' hosts so the application's records can hold it without them.
#pragma once

#include <string>

namespace quoril {

struct Notice {
  std::string title;
  std::string body;
  bool operator==(const Notice&) const = default;
};

}  // namespace quoril
