#include "diagnostics/gpu_fault_mailbox.h"

#include <gtest/gtest.h>

#include <string>

using namespace quoril;

TEST(GpuFaultMailbox, SanitizeFaultDetail) {
  struct Case {
    std::string name, in, out;
  };
  const Case cases[] = {
      {"800 letters cut to 768", std::string(800, 'a'), std::string(768, 'a')},
      {"two-byte char past the cap", std::string(767, 'a') + "\xc3\xa9", std::string(767, 'a')},
      {"controls and tabs only", "\x01\t\x02\t", "no backend detail supplied"},
      {"empty", "", "no backend detail supplied"},
      {"a LF LF TAB b", "a\n\n\tb", "a b"},
      {"a SPACE LF b", "a \nb", "a b"},
      {"two spaces kept", "a  b", "a  b"},
      {"leading CR", "\rx", " x"},
      {"DEL and C1 dropped",
       "a\x7f"
       "b\xc2\x85"
       "c",
       "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sanitize_fault_detail(c.in), c.out);
  }
}

TEST(GpuFaultMailbox, SlotsKeepFirstReportAndTakeNonValidationFirst) {
  auto mailbox = std::make_shared<GpuFaultMailbox>();
  int wakes = 0;
  GpuFaultSink sink{mailbox, [&] { ++wakes; }};
  report_gpu_error(sink, GpuErrorKind::Validation, "first");
  report_gpu_error(sink, GpuErrorKind::Validation, "second");
  EXPECT_EQ(wakes, 1);
  report_device_lost(sink, DeviceLostReason::Unknown, "gone");
  report_gpu_error(sink, GpuErrorKind::OutOfMemory, "ignored: the slot is full");
  EXPECT_TRUE(mailbox->non_validation_pending());
  auto a = take_gpu_fault(*mailbox);
  EXPECT_EQ(a->kind, GpuFaultKind::DeviceLost);
  EXPECT_EQ(a->detail, "reason=Unknown gone");
  auto b = take_gpu_fault(*mailbox);
  EXPECT_EQ(b->kind, GpuFaultKind::Validation);
  EXPECT_EQ(b->detail, "first");
  EXPECT_FALSE(take_gpu_fault(*mailbox).has_value());

  // Without a window to wake, reports are still stored.
  GpuFaultSink windowless{mailbox, {}};
  report_surface_color_contract_failure(windowless, "main", "bad\tformat");
  auto c = take_gpu_fault(*mailbox);
  EXPECT_EQ(c->kind, GpuFaultKind::SurfaceColorContract);
  EXPECT_EQ(c->detail, "main surface color contract failed: bad format");
  report_surface_acquisition_validation(windowless, "reference");
  EXPECT_EQ(take_gpu_fault(*mailbox)->detail, "reference surface acquisition returned Validation");
  report_gpu_error(windowless, GpuErrorKind::OutOfMemory, "");
  EXPECT_EQ(take_gpu_fault(*mailbox)->detail, "Out of Memory");
}
