// The display of a pixel read failure, for each of its three causes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "common/pixel_read_error.h"

namespace quoril {
namespace {

TEST(PixelReadError, EachCauseShowsItsSentence) {
  const std::string denied = std::string(std::strerror(EACCES)) + " (os error " + std::to_string(EACCES) + ")";
  const std::pair<PixelReadError, std::string> cases[] = {
      {PixelReadError::message(""), ""},
      {PixelReadError::message("layer 3 has no tiles"), "layer 3 has no tiles"},
      {PixelReadError::gpu("GPU tile readback failed: lost"), "GPU tile readback failed: lost"},
      {PixelReadError::read(EACCES), "read failed: " + denied},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(fmt_pixel_read_error(error), text);
    EXPECT_EQ(snapshot_error_text(error), text);
  }
}

}  // namespace
}  // namespace quoril
