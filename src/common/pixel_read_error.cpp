/*
 * Turns a pixel read failure into its display sentence: stored text passes unchanged, while a
 * system read error is worded from its number.
 */
#include "common/pixel_read_error.h"

#include "common/system_error.h"

namespace quoril {

std::string fmt_pixel_read_error(const PixelReadError& error) {
  switch (error.kind) {
    case PixelReadError::Kind::Gpu:
    case PixelReadError::Kind::Message: return error.text;
    case PixelReadError::Kind::Read: return "read failed: " + system_error_text(error.os_error);
  }
  return error.text;
}

std::string snapshot_error_text(PixelReadError error) { return fmt_pixel_read_error(error); }

}  // namespace quoril
