// Process-wide values: built once, on first use, by whichever thread needs them first
// (concurrent first uses wait for that one initialisation), and read-only afterwards.
//
// The lookup tables replace per-pixel powers and divisions in painting and transform code.
// The session id names this process's autosave lock and recovery snapshots. The panic
// silencer lets code around a platform facility that may fail keep such failures out of the
// crash log, per thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace quoril {

// Entry i: the linear-light value of the sRGB-encoded byte i (IEC 61966-2-1).
const std::array<float, 256>& srgb_to_linear_table();
// Entry v * 256 + f: the sRGB byte v scaled by f / 255 in linear light, re-encoded.
const std::array<std::uint8_t, 65536>& linear_light_scale_table();
// Entry a * 256 + b: a / 255 * b, rounded half up; used to fade 8-bit colours and alphas.
const std::array<std::uint8_t, 65536>& product8_table();

// The cores this process may run on (its affinity, as taskset or a container sets it), at
// least 1: what work spread over the machine is spread over.
std::uint32_t usable_cores();

// The monotonic instant of first use; the input clock's fallback origin.
std::chrono::steady_clock::time_point input_reference_instant();

// "{pid}-{ns since the epoch, hex}-{counter, hex}", built once per process.
const std::string& session_id();
std::string format_session_id(std::uint64_t pid, std::uint64_t unix_nanos, std::uint64_t counter);

// Input traces are compiled in but never switched on: no setter exists.
inline constexpr bool input_trace_enabled() { return false; }

// Extends the panic hook chain, once per process: while the current thread's silencing depth
// is above zero a panic passes nothing on (no crash-log report, no standard-error report).
// A panic still ends the process, so silenced code must report its expected failures as
// values; the silencer only keeps a guarded facility's noise out of the crash log.
void install_panic_silencer();

// Raises the current thread's silencing depth for its lifetime (saturating at both ends).
class PanicSilenceScope {
 public:
  PanicSilenceScope();
  ~PanicSilenceScope();
  PanicSilenceScope(const PanicSilenceScope&) = delete;
  PanicSilenceScope& operator=(const PanicSilenceScope&) = delete;
};

}  // namespace quoril
