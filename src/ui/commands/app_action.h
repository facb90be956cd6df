// AppAction: one request of the user (a menu entry, a chord, a palette row, a panel button),
// run by the dispatcher. The variants are listed once in actions.def; the tag enum, their
// names, the handler that owns each and its payload shape come from that list.
//
// A payload is one of a few plain shapes; structured values of other subsystems travel as
// an immutable shared record (RecordPayload), so copying an action copies values and this
// header needs none of their types. Actions never contain other actions.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "ui/commands/command_id.h"

namespace quoril {

// The thirteen handlers of the chain, in chain order.
enum class ActionOwner : std::uint8_t {
  File, Book, Layer, Vector, Palette, BrushImport, RulerTheme, LayerSelection, Brush, Job,
  Edit, Shell, Animation,
};
inline constexpr int kActionOwnerCount = 13;

enum class ActionTag : std::uint16_t {
#define QUORIL_ACTION(name, owner, shape) name,
#include "ui/commands/actions.def"
#undef QUORIL_ACTION
};

inline constexpr std::size_t kActionCount = 0
#define QUORIL_ACTION(name, owner, shape) +1
#include "ui/commands/actions.def"
#undef QUORIL_ACTION
    ;

namespace payload {
struct U8x2 { std::uint8_t a = 0, b = 0; bool operator==(const U8x2&) const = default; };
struct U8x3 { std::uint8_t a = 0, b = 0, c = 0; bool operator==(const U8x3&) const = default; };
struct U8F32 { std::uint8_t a = 0; float b = 0; bool operator==(const U8F32&) const = default; };
struct U32F32 { std::uint32_t a = 0; float b = 0; bool operator==(const U32F32&) const = default; };
struct I32F32 { std::int32_t a = 0; float b = 0; bool operator==(const I32F32&) const = default; };
struct U64x2 { std::uint64_t a = 0, b = 0; bool operator==(const U64x2&) const = default; };
struct U64U8 { std::uint64_t a = 0; std::uint8_t b = 0; bool operator==(const U64U8&) const = default; };
struct U64U32 { std::uint64_t a = 0; std::uint32_t b = 0; bool operator==(const U64U32&) const = default; };
struct PathU8 { std::filesystem::path path; std::uint8_t b = 0; bool operator==(const PathU8&) const = default; };
using TextList = std::vector<std::string>;
using OptText = std::optional<std::string>;
}  // namespace payload

// A structured value owned by another subsystem (an adjustment, a filter block, a gradient,
// a layer effects stack...). Immutable once built, so sharing it keeps value semantics.
struct RecordPayload {
  std::shared_ptr<const void> data;
  const std::type_info* type = nullptr;

  template <class T>
  static RecordPayload of(T value) {
    return RecordPayload{std::make_shared<const T>(std::move(value)), &typeid(T)};
  }
  // The record when it holds a T, else null.
  template <class T>
  const T* get() const {
    return type != nullptr && *type == typeid(T) ? static_cast<const T*>(data.get()) : nullptr;
  }
  bool operator==(const RecordPayload& o) const { return data == o.data; }
};

// Alternatives in the order of PayloadShape (below).
using ActionPayload =
    std::variant<std::monostate, std::uint8_t, payload::U8x2, payload::U8x3, std::uint16_t,
                 std::uint32_t, std::int32_t, float, std::uint64_t, payload::U8F32,
                 payload::U32F32, payload::I32F32, payload::U64x2, payload::U64U8,
                 payload::U64U32, std::string, payload::OptText, std::filesystem::path,
                 payload::PathU8, payload::TextList, CommandId, RecordPayload>;

enum class PayloadShape : std::uint8_t {
  None, U8, U8x2, U8x3, U16, U32, I32, F32, U64, U8F32, U32F32, I32F32, U64x2, U64U8, U64U32,
  Text, OptText, Path, PathU8, TextList, Command, Record,
  Any,  // not fixed yet: the owning subsystem writes the shape when its handler lands
};

struct AppAction {
  ActionTag tag = ActionTag::Save;
  ActionPayload payload;

  template <class T>
  const T* get() const { return std::get_if<T>(&payload); }
};

inline constexpr std::array<ActionOwner, kActionCount> kActionOwners = {
#define QUORIL_ACTION(name, owner, shape) ActionOwner::owner,
#include "ui/commands/actions.def"
#undef QUORIL_ACTION
};

inline constexpr std::array<PayloadShape, kActionCount> kActionShapes = {
#define QUORIL_ACTION(name, owner, shape) PayloadShape::shape,
#include "ui/commands/actions.def"
#undef QUORIL_ACTION
};

constexpr ActionOwner action_owner(ActionTag tag) {
  return kActionOwners[static_cast<std::size_t>(tag)];
}
constexpr PayloadShape action_shape(ActionTag tag) {
  return kActionShapes[static_cast<std::size_t>(tag)];
}
std::string_view action_name(ActionTag tag);
// Whether running the action can change what the window shows. The press profile scan is
// asked for on every frame the View menu is open; its handler paces it and its result wakes
// the window when it lands, so counting it would redraw the whole window for as long as the
// menu stays open.
constexpr bool action_changes_the_window(ActionTag tag) { return tag != ActionTag::ScanPressProfiles; }
// The tag whose name is `name`, for tests and diagnostics.
std::optional<ActionTag> action_tag_from_name(std::string_view name);

namespace detail {
template <class P, class V, std::size_t I = 0>
constexpr std::size_t variant_index_of() {
  if constexpr (I == std::variant_size_v<V>) {
    return I;
  } else if constexpr (std::is_same_v<std::variant_alternative_t<I, V>, P>) {
    return I;
  } else {
    return variant_index_of<P, V, I + 1>();
  }
}
}  // namespace detail

// Whether a payload alternative fits a shape.
template <class P>
constexpr bool payload_fits(PayloadShape shape) {
  return shape == PayloadShape::Any ||
         detail::variant_index_of<P, ActionPayload>() == static_cast<std::size_t>(shape);
}

// Typed constructors: the payload type must be the shape the table gives the action.
template <ActionTag T>
AppAction make_action() {
  static_assert(action_shape(T) == PayloadShape::None || action_shape(T) == PayloadShape::Any,
                "this action carries a payload");
  return AppAction{T, std::monostate{}};
}
template <ActionTag T, class P>
AppAction make_action(P value) {
  static_assert(payload_fits<P>(action_shape(T)), "payload shape does not match actions.def");
  return AppAction{T, ActionPayload(std::in_place_type<P>, std::move(value))};
}

// A copy of the action, variant by variant (records are shared, never mutated).
inline AppAction clone_app_action(const AppAction& action) { return action; }

}  // namespace quoril
