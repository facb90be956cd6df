#include "common/system_error.h"

#include <fmt/format.h>

#include <cstring>

namespace quoril {

std::string system_error_text(int error_number) {
  char buffer[256];
  // The GNU strerror_r returns its text, which need not be the buffer.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", text, error_number);
}

}  // namespace quoril
