/*
 * Turns graphics error text into short, clean details and passes them, each with a kind, through
 * two slots guarded by one mutex. The report functions at the end build a detail, clean it with
 * sanitize_fault_detail and hand it to queue_gpu_fault, which stores it and then calls the sink's
 * wake. The reading side is take_gpu_fault, one report per call. Cleaning walks the text by code
 * points with the UTF-8 helpers at the top, so truncation and the dropping of control characters
 * work on whole characters.
 */
#include "diagnostics/gpu_fault_mailbox.h"

#include <fmt/format.h>

namespace quoril {
namespace {

// Decodes one UTF-8 sequence at `i`; returns the code point and its byte width. Invalid
// bytes decode as U+FFFD of width 1, so the walk always advances.
std::pair<char32_t, std::size_t> decode_utf8(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  auto byte = [&](std::size_t k) { return static_cast<char32_t>(s[i + k] & 0x3F); };
  if (b0 < 0x80) return {b0, 1};
  // C0 and C1 could only start overlong forms of ASCII, so two-byte leads begin at C2. For the
  // bytes C3 A9 the result is (3 << 6) | 0x29 = 0xE9, width 2.
  if ((b0 & 0xE0) == 0xC0 && b0 >= 0xC2 && cont(1))
    return {(static_cast<char32_t>(b0 & 0x1F) << 6) | byte(1), 2};
  if ((b0 & 0xF0) == 0xE0 && cont(1) && cont(2)) {
    char32_t cp = (static_cast<char32_t>(b0 & 0x0F) << 12) | (byte(1) << 6) | byte(2);
    // Rejects overlong forms (E0 80 80 would give 0) and surrogates. A rejected sequence falls
    // through to the last return, so its continuation bytes are then decoded one by one, each as
    // its own U+FFFD.
    if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) return {cp, 3};
  }
  if ((b0 & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
    char32_t cp =
        (static_cast<char32_t>(b0 & 0x07) << 18) | (byte(1) << 12) | (byte(2) << 6) | byte(3);
    if (cp >= 0x10000 && cp <= 0x10FFFF) return {cp, 4};
  }
  return {0xFFFD, 1};
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Must agree with the branches of append_utf8, because sanitize_fault_detail tests the size with
// it before appending.
std::size_t utf8_width(char32_t cp) {
  return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Unicode White_Space.
bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

}  // namespace

bool GpuFaultMailbox::store(GpuFault fault) {
  std::lock_guard lock(mutex_);
  auto& slot = fault.kind == GpuFaultKind::Validation ? validation_slot_ : other_slot_;
  if (slot) return false;
  slot = std::move(fault);
  return true;
}

std::optional<GpuFault> GpuFaultMailbox::take() {
  std::lock_guard lock(mutex_);
  // Swapping with an empty optional clears the slot as it is read. Moving out of the slot would
  // leave it engaged, and store would go on refusing reports of that group.
  std::optional<GpuFault> out;
  if (other_slot_) {
    out.swap(other_slot_);
  } else {
    out.swap(validation_slot_);
  }
  return out;
}

bool GpuFaultMailbox::non_validation_pending() const {
  std::lock_guard lock(mutex_);
  return other_slot_.has_value();
}

std::string_view gpu_fault_description(GpuFaultKind kind) {
  switch (kind) {
    case GpuFaultKind::DeviceLost: return "graphics device loss";
    case GpuFaultKind::OutOfMemory: return "graphics memory exhaustion";
    case GpuFaultKind::Internal: return "graphics backend failure";
    case GpuFaultKind::SurfaceColorContract: return "presentation color contract failure";
    case GpuFaultKind::Validation: return "graphics validation failure";
  }
  // Reached only by a value outside the enumerators.
  return "graphics backend failure";
}

// Tabs and line breaks become one space unless the output already ends in a space, other control
// characters vanish, and the rest is copied: "a\r\n\tb" gives "a b". Ordinary spaces are copied as
// they come, so a run of them is not collapsed.
std::string sanitize_fault_detail(std::string_view text) {
  std::string out;
  bool only_white = true;
  for (std::size_t i = 0; i < text.size();) {
    // An invalid byte advances the input by 1 but costs 3 bytes of output as U+FFFD, so the limit
    // is tested against the output. With 767 bytes written, a two-byte character ends the loop and
    // the result stays at 767 bytes, not cut inside a character.
    auto [cp, in_width] = decode_utf8(text, i);
    i += in_width;
    // The width test comes first for every character, even one that is dropped.
    if (out.size() + utf8_width(cp) > kMaxFaultDetailBytes) break;
    if (cp == 9 || cp == 10 || cp == 13) {
      if (out.empty() || out.back() != ' ') out.push_back(' ');
      continue;
    }
    if (cp < 32 || (cp >= 127 && cp <= 159)) continue;
    append_utf8(out, cp);
    if (!is_white_space(cp)) only_white = false;
  }
  // Covers empty input as well as input made up of controls and white space, since only_white is
  // still true in both cases.
  if (only_white) return "no backend detail supplied";
  return out;
}

void queue_gpu_fault(const GpuFaultSink& sink, GpuFault fault) {
  if (!sink.mailbox) return;
  // A refused fault needs no wake: an unread report of the same group is still in its slot.
  if (!sink.mailbox->store(std::move(fault))) return;
  if (sink.wake) sink.wake();
}

std::optional<GpuFault> take_gpu_fault(GpuFaultMailbox& mailbox) { return mailbox.take(); }

void report_gpu_error(const GpuFaultSink& sink, GpuErrorKind kind, std::string_view description) {
  switch (kind) {
    case GpuErrorKind::OutOfMemory:
      // The description is not used for this kind; the detail is fixed.
      queue_gpu_fault(sink, {sanitize_fault_detail("Out of Memory"), GpuFaultKind::OutOfMemory});
      return;
    case GpuErrorKind::Validation:
      queue_gpu_fault(sink, {sanitize_fault_detail(description), GpuFaultKind::Validation});
      return;
    case GpuErrorKind::Internal:
      queue_gpu_fault(sink, {sanitize_fault_detail(description), GpuFaultKind::Internal});
      return;
  }
}

void report_device_lost(const GpuFaultSink& sink, DeviceLostReason reason,
                        std::string_view message) {
  const char* name = reason == DeviceLostReason::Destroyed ? "Destroyed" : "Unknown";
  // The reason goes ahead of the message, so a long message is cut at its end and the reason
  // survives the size limit.
  queue_gpu_fault(sink, {sanitize_fault_detail(fmt::format("reason={} {}", name, message)),
                         GpuFaultKind::DeviceLost});
}

void report_surface_color_contract_failure(const GpuFaultSink& sink, std::string_view label,
                                           std::string_view text) {
  queue_gpu_fault(
      sink,
      {sanitize_fault_detail(fmt::format("{} surface color contract failed: {}", label, text)),
       GpuFaultKind::SurfaceColorContract});
}

void report_surface_acquisition_validation(const GpuFaultSink& sink, std::string_view label) {
  queue_gpu_fault(
      sink,
      {sanitize_fault_detail(fmt::format("{} surface acquisition returned Validation", label)),
       GpuFaultKind::Validation});
}

}  // namespace quoril
