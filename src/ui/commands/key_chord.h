// Key chords and the binding list. A chord is four bytes in one 32-bit number (little
// endian): byte 0 the command modifier (Ctrl on this platform; 2 means no chord), byte 1
// Shift, byte 2 Alt, byte 3 the physical key code (layout independent).
//
// The binding list holds one entry per bindable command in two domains: vector commands
// and all others. A chord is bound at most once per domain; vector bindings act only in
// Vector mode and win there. Overrides are stored as id text -> chord text ("Ctrl+Shift+Z").
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/commands/command_id.h"

namespace quoril {

struct KeyChord {
  std::uint8_t cmd = 2;
  std::uint8_t shift = 0;
  std::uint8_t alt = 0;
  std::uint8_t key = 0;

  static constexpr KeyChord none() { return KeyChord{}; }
  static constexpr KeyChord of(std::uint8_t key, bool cmd = false, bool shift = false,
                               bool alt = false) {
    return KeyChord{static_cast<std::uint8_t>(cmd ? 1 : 0), static_cast<std::uint8_t>(shift),
                    static_cast<std::uint8_t>(alt), key};
  }
  constexpr bool is_chord() const { return cmd != 2; }
  constexpr std::uint32_t bits() const {
    return std::uint32_t{cmd} | (std::uint32_t{shift} << 8) | (std::uint32_t{alt} << 16) |
           (std::uint32_t{key} << 24);
  }
  static constexpr KeyChord from_bits(std::uint32_t v) {
    return KeyChord{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                    static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  }
  // Equal only when both are chords and every byte matches.
  friend constexpr bool operator==(const KeyChord& a, const KeyChord& b) {
    return a.is_chord() && b.is_chord() && a.bits() == b.bits();
  }
};

// Physical key codes used by name in the code.
namespace key_code {
inline constexpr std::uint8_t kAltLeft = 50, kAltRight = 51, kControlLeft = 55,
                              kControlRight = 56, kSuperLeft = 58, kSuperRight = 59,
                              kShiftLeft = 60, kShiftRight = 61, kEscape = 114,
                              kUnknown = 255;
constexpr std::uint8_t letter(char c) { return static_cast<std::uint8_t>(19 + (c - 'A')); }
constexpr std::uint8_t digit(int d) { return static_cast<std::uint8_t>(5 + d); }
}  // namespace key_code

// The key's name ("A", "F1", "[", "Space"), empty for a key without a name.
std::string_view key_name(std::uint8_t code);
std::optional<std::uint8_t> key_code_from_name(std::string_view name);
// A UI Events code ("KeyA", "BracketLeft", "Numpad1") to its key code; unknown codes give
// key_code::kUnknown, never a named key.
std::uint8_t key_code_from_physical(std::string_view code);

// The chord of a key press: Ctrl (or Super, which window managers usually keep) is the
// command modifier. A key with no code of its own gives an unnamed key, never Backquote.
KeyChord chord_from_key(std::string_view physical_code, bool ctrl_or_super, bool shift, bool alt);

// The modifier label on this platform: "Ctrl" (the command modifier), "Shift", "Alt".
// "Ctrl+Shift+Z"; "?" for a key without a name.
std::string format_key_chord(KeyChord chord);

struct Binding {
  CommandId command;
  KeyChord chord;
};
using BindingList = std::vector<Binding>;

BindingList default_shortcuts();
using ShortcutStore = std::map<std::string, std::string>;
BindingList apply_shortcut_overrides(const ShortcutStore& stored);
// Gives `command` the chord and takes it from every other command of its domain; the
// result is the last command that lost it.
std::optional<CommandId> set_binding(BindingList& list, const CommandId& command, KeyChord chord);
ShortcutStore shortcut_overrides_to_store(const BindingList& list);
// The label of the command's chord, or tr("common.no_shortcut").
std::string shortcut_label(const BindingList& list, const CommandId& command);
// The first entry of a command, null when it has none.
const Binding* find_binding(const BindingList& list, const CommandId& command);
// The command a pressed chord runs: in Vector mode vector entries first, then the common
// ones; elsewhere only the common ones.
std::optional<CommandId> find_chord_command(const BindingList& list, KeyChord pressed,
                                            bool vector_mode);
// Whether a press of the binding's chord runs its own command under find_chord_command's
// order. Menus and the palette show a chord only where it is in force.
bool chord_in_force(const BindingList& list, const Binding& binding, bool vector_mode);

// The right-aligned chord text of a menu entry: the first binding of the command, when it has
// a chord whose key has a name; none otherwise.
std::optional<std::string> menu_chord_label(const BindingList& list, const CommandId& command);
// The vector rows whose command has such a label, in table order: (row id, label).
std::vector<std::pair<std::string_view, std::string>> vector_command_shortcuts(const BindingList& list);
// The vector rows of the "Tools" category that select a tool: (tool, label or "Unassigned").
std::vector<std::pair<std::uint8_t, std::string>> vector_tool_shortcut_labels(const BindingList& list);

enum class CaptureResult : std::uint8_t { KeepWaiting, Cancelled, Ignored, Bound };
// A key press while a command waits for its new chord: lone modifiers keep waiting, Escape
// cancels, a key without a name is ignored, any other key is bound with set_binding.
CaptureResult capture_shortcut_key(BindingList& list, const CommandId& waiting,
                                   std::uint8_t key, bool cmd, bool shift, bool alt);

}  // namespace quoril
