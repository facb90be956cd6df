// GPU fault reports and the mailbox that carries them to the main thread.
//
// Faults are found where nobody can act on them (GPU callbacks on any thread, surface
// checks). Each becomes a short GpuFault dropped into the mailbox; the main thread takes them.
// Invariants: two slots, one for validation faults and one for every other kind; a full slot
// keeps its first report and drops newcomers, so a burst of errors yields one report and a
// validation failure can never hide a device loss (nor the reverse). Every stored detail has
// passed sanitize_fault_detail (never empty, at most 768 bytes).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quoril {

enum class GpuFaultKind : uint8_t {
  DeviceLost = 0,
  OutOfMemory = 1,
  Internal = 2,
  SurfaceColorContract = 3,
  Validation = 4,
};

struct GpuFault {
  std::string detail;
  GpuFaultKind kind = GpuFaultKind::Internal;
};

class GpuFaultMailbox {
 public:
  // Stores the fault in its slot when that slot is empty; returns whether it was stored.
  bool store(GpuFault fault);
  // Takes at most one report: the non-validation slot first.
  std::optional<GpuFault> take();
  bool non_validation_pending() const;

 private:
  mutable std::mutex mutex_;
  std::optional<GpuFault> validation_slot_;
  std::optional<GpuFault> other_slot_;
};

// What a producer holds: the mailbox and a way to wake the main window. The wake callback
// must not keep the window alive (capture a weak reference); it may be empty.
struct GpuFaultSink {
  std::shared_ptr<GpuFaultMailbox> mailbox;
  std::function<void()> wake;
};

// Longest cleaned detail, in bytes of UTF-8.
inline constexpr std::size_t kMaxFaultDetailBytes = 768;

std::string sanitize_fault_detail(std::string_view text);
// How the graphics-stopped dialog names the kind ("graphics device loss", ...).
std::string_view gpu_fault_description(GpuFaultKind kind);

// Stores the fault (its detail is taken as already clean); wakes the window only when the
// fault was stored. The mailbox lock is never held across the wake call.
void queue_gpu_fault(const GpuFaultSink& sink, GpuFault fault);
std::optional<GpuFault> take_gpu_fault(GpuFaultMailbox& mailbox);

enum class GpuErrorKind : uint8_t { OutOfMemory, Validation, Internal };
enum class DeviceLostReason : uint8_t { Unknown, Destroyed };

void report_gpu_error(const GpuFaultSink& sink, GpuErrorKind kind, std::string_view description);
void report_device_lost(const GpuFaultSink& sink, DeviceLostReason reason,
                        std::string_view message);
void report_surface_color_contract_failure(const GpuFaultSink& sink, std::string_view label,
                                           std::string_view text);
void report_surface_acquisition_validation(const GpuFaultSink& sink, std::string_view label);

}  // namespace quoril
