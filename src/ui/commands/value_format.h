// How numeric fields show a value with its unit and read a typed number back, and the
// labels of the adjustable parameters (word, hover text, optional short label, unit).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quoril {

enum class UnitKind : std::uint8_t {
  FractionPercent = 0,  // value x 100, whole, "%"
  Pixels = 1,           // whole, " px"
  Degrees = 2,          // whole, "°"
  Whole = 3,
  Decimal = 4,          // the field's decimals
  Percent = 5,          // whole, "%" (already in percent)
  DecimalPixels = 6,    // the field's decimals, " px"
  Millimetres = 7,      // one decimal, " mm"
};

// Whole numbers round halves away from zero and saturate to 64 bits (NaN shows 0); decimals
// round the exact binary value, ties to even.
std::string format_unit_value(UnitKind kind, std::uint8_t decimals, double value);
// The typed-number parser: keeps 0-9 + - . e, reads a decimal number; a percent field
// (as_typed false) divides it by 100.
std::optional<double> keep_number_chars(bool as_typed, std::string_view text);
std::string format_one_decimal(float value);
std::string format_two_decimals(float value);
std::string format_fraction_percent(float value);

inline constexpr int kParamCount = 125;
using ParamId = std::uint8_t;

struct ParamUnit {
  UnitKind kind = UnitKind::Whole;
  std::uint8_t decimals = 0;
};

struct ParamLabels {
  std::string_view word;
  std::string_view hover;
  std::optional<std::string_view> abbrev;  // 30 ids have one
  ParamUnit unit;
};

std::string_view param_name(ParamId id);
ParamLabels param_labels(ParamId id);
// The width of the widest word among the ids, measured by `measure`; 0 for none. A width
// that is not a number never replaces the running maximum.
float widest_param_label(std::span<const ParamId> ids,
                         const std::function<float(std::string_view)>& measure);
// The label column of a slider group: the widest short label (the abbreviation where the
// parameter has one, else its word), measured by `measure` and rounded up to a whole point;
// never below 0. Callers pass at least one id.
float widest_short_param_label(std::span<const ParamId> ids,
                               const std::function<float(std::string_view)>& measure);

}  // namespace quoril
