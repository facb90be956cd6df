// Process-wide values: built once, on first use, by whichever thread needs them first
// (concurrent first uses wait for that one initialisation), and read-only afterwards.
//
// The lookup tables replace per-pixel powers and divisions in painting and transform code.
// The session id names this process's autosave lock and recovery snapshots.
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

}  // namespace quoril
