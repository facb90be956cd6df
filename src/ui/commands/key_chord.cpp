#include "ui/commands/key_chord.h"

#include <array>
#include <functional>
#include <unordered_map>

#include "ui/commands/localisation.h"
#include "ui/commands/vector_commands.h"

namespace quoril {

namespace {

struct NamedKey {
  std::uint8_t code;
  std::string_view name;
  std::string_view physical;  // UI Events code
};

constexpr std::array<NamedKey, 46> kOtherKeys = {{
    {0, "`", "Backquote"},      {1, "\\", "Backslash"},   {2, "[", "BracketLeft"},
    {3, "]", "BracketRight"},   {4, ",", "Comma"},        {15, "=", "Equal"},
    {45, "-", "Minus"},         {46, ".", "Period"},      {47, "'", "Quote"},
    {48, ";", "Semicolon"},     {49, "/", "Slash"},       {52, "Backspace", "Backspace"},
    {57, "Enter", "Enter"},     {62, "Space", "Space"},   {63, "Tab", "Tab"},
    {72, "Delete", "Delete"},   {73, "End", "End"},       {75, "Home", "Home"},
    {77, "PageDown", "PageDown"}, {78, "PageUp", "PageUp"}, {79, "Down", "ArrowDown"},
    {80, "Left", "ArrowLeft"},  {81, "Right", "ArrowRight"}, {82, "Up", "ArrowUp"},
    // Keys without names: modifiers and Escape.
    {50, "", "AltLeft"},        {51, "", "AltRight"},     {55, "", "ControlLeft"},
    {56, "", "ControlRight"},   {58, "", "MetaLeft"},     {59, "", "MetaRight"},
    {58, "", "SuperLeft"},      {59, "", "SuperRight"},   {60, "", "ShiftLeft"},
    {61, "", "ShiftRight"},     {114, "", "Escape"},      {16, "", "IntlBackslash"},
    {17, "", "IntlRo"},         {18, "", "IntlYen"},      {53, "", "CapsLock"},
    {54, "", "ContextMenu"},    {74, "", "Help"},         {76, "", "Insert"},
    {83, "", "NumLock"},        {115, "", "PrintScreen"}, {116, "", "ScrollLock"},
    {117, "", "Pause"},
}};

constexpr std::array<std::string_view, 12> kFunctionNames = {
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
constexpr std::array<std::string_view, 10> kDigitNames = {"0", "1", "2", "3", "4",
                                                          "5", "6", "7", "8", "9"};
constexpr std::array<std::string_view, 26> kLetterNames = {
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};

// The numeric keypad keys share one unnamed code, so they are neither shown nor captured.
constexpr std::uint8_t kNumpadCode = 84;

bool same_domain(const CommandId& a, const CommandId& b) { return a.is_vector() == b.is_vector(); }

// Parses a stored chord text; none when it names no key.
std::optional<KeyChord> parse_chord_text(std::string_view text) {
  KeyChord chord = KeyChord::of(0);
  bool has_key = false;
  std::size_t pos = 0;
  while (true) {
    const std::size_t plus = text.find('+', pos);
    const std::string_view token = text.substr(pos, plus == std::string_view::npos ? plus : plus - pos);
    if (token == "Cmd" || token == "Ctrl") {
      chord.cmd = 1;
    } else if (token == "Shift") {
      chord.shift = 1;
    } else if (token == "Alt") {
      chord.alt = 1;
    } else if (auto code = key_code_from_name(token)) {
      chord.key = *code;
      has_key = true;
    } else {
      has_key = false;
    }
    if (plus == std::string_view::npos) break;
    pos = plus + 1;
  }
  if (!has_key) return std::nullopt;
  return chord;
}

// The stored text: the label (Ctrl+ here on every platform), or "" for no chord.
std::string chord_store_text(const KeyChord& chord) {
  return chord.is_chord() ? format_key_chord(chord) : std::string();
}

struct DefaultRow {
  std::string_view id;
  KeyChord chord;
};

using key_code::digit;
using key_code::letter;
constexpr KeyChord C(std::uint8_t k) { return KeyChord::of(k, true); }
constexpr KeyChord CS(std::uint8_t k) { return KeyChord::of(k, true, true); }
constexpr KeyChord CA(std::uint8_t k) { return KeyChord::of(k, true, false, true); }
constexpr KeyChord CSA(std::uint8_t k) { return KeyChord::of(k, true, true, true); }
constexpr KeyChord S(std::uint8_t k) { return KeyChord::of(k, false, true); }
constexpr KeyChord A(std::uint8_t k) { return KeyChord::of(k, false, false, true); }
constexpr KeyChord K(std::uint8_t k) { return KeyChord::of(k); }
constexpr KeyChord kNone = KeyChord::none();
constexpr std::uint8_t kDelete = 72, kBracketL = 2, kBracketR = 3, kComma = 4, kEqual = 15,
                       kMinus = 45, kBackquote = 0, kBackslash = 1, kSlash = 49,
                       kSemicolon = 48;

constexpr DefaultRow kFixedDefaults[] = {
    {"undo", C(letter('Z'))}, {"redo", CS(letter('Z'))}, {"save", C(letter('S'))},
    {"save_as", CS(letter('S'))}, {"open", C(letter('O'))}, {"export_png", C(letter('E'))},
    {"fit_view", C(digit(0))}, {"actual_pixels", C(digit(1))},
    {"new_document", C(letter('N'))}, {"new_vector_document", kNone},
    {"open_manual", K(159)}, {"swap_colors", K(letter('X'))}, {"reset_colors", K(letter('D'))},
    {"toggle_soft_proof", C(letter('Y'))}, {"toggle_fullscreen", K(169)},
    {"copy", C(letter('C'))}, {"cut", C(letter('X'))}, {"new_layer", K(letter('N'))},
    {"duplicate_layer", C(letter('J'))}, {"delete_layer", S(kDelete)},
    {"brush_size_up", K(kBracketR)}, {"brush_size_down", K(kBracketL)},
    {"cycle_blend_mode", S(letter('B'))}, {"opacity_up", K(kEqual)},
    {"opacity_down", K(kMinus)}, {"toggle_layer_visible", K(letter('H'))},
    {"memory_readout", K(kBackquote)}, {"group_graphic", C(letter('G'))},
    {"ungroup_graphic", CS(letter('G'))}, {"clone_graphic", CA(letter('D'))},
    {"unlink_graphic_clone", CSA(letter('D'))}, {"toggle_mode", CS(letter('M'))},
    {"toggle_smart_guides", C(letter('U'))}, {"paste", CS(letter('V'))},
    {"paste_new_layer", C(letter('V'))}, {"select_all", C(letter('A'))},
    {"deselect", C(letter('D'))}, {"reselect", CS(letter('D'))},
    {"fill_selection_foreground", C(kComma)}, {"invert_selection", CS(letter('I'))},
    {"repeat_last_filter", CA(letter('F'))}, {"open_command_palette", C(letter('K'))},
    {"toggle_canvas_focus", kNone}, {"anim_new_frame", A(letter('N'))},
    {"anim_duplicate_frame", A(letter('D'))}, {"anim_clone_frame", A(letter('L'))},
    {"anim_delete_frame", A(kDelete)}, {"anim_copy_frame", A(letter('C'))},
    {"anim_paste_frame", A(letter('V'))}, {"anim_toggle_onion", A(letter('O'))},
};

constexpr DefaultRow kToolDefaults[] = {
    {"tool_brush", K(letter('B'))}, {"tool_ink_pen", kNone}, {"tool_raster_pencil", kNone},
    {"tool_airbrush", kNone}, {"tool_eraser", K(letter('E'))}, {"tool_smudge", kNone},
    {"tool_clone", kNone}, {"tool_heal", kNone}, {"tool_liquefy", kNone},
    {"tool_fill", S(letter('G'))}, {"tool_eyedropper", K(letter('I'))},
    {"tool_gradient", K(letter('G'))}, {"tool_select_rect", K(letter('M'))},
    {"tool_select_ellipse", S(letter('M'))}, {"tool_lasso", K(letter('L'))},
    {"tool_select_polygon", S(letter('L'))}, {"tool_magic_wand", K(letter('W'))},
    {"tool_transform", C(letter('T'))}, {"tool_crop", K(letter('C'))},
    {"tool_layer_move", K(letter('V'))}, {"tool_text", K(letter('T'))},
    {"tool_rectangle", K(letter('U'))}, {"tool_ellipse", S(letter('U'))}, {"tool_line", kNone},
    {"tool_curve", kNone}, {"tool_mesh", kNone},
};

constexpr DefaultRow kVectorDefaults[] = {
    {"vector.hide_objects", C(digit(3))}, {"vector.show_objects", CA(digit(3))},
    {"vector.lock_objects", C(digit(2))}, {"vector.unlock_objects", CA(digit(2))},
    {"vector.arrange_forward", C(kBracketR)}, {"vector.arrange_front", CS(kBracketR)},
    {"vector.arrange_backward", C(kBracketL)}, {"vector.arrange_back", CS(kBracketL)},
    {"vector.tool_type", K(letter('T'))}, {"vector.tool_style_picker", K(letter('I'))},
    {"vector.tool_lasso", K(letter('Q'))}, {"vector.swap_paint_target", K(letter('X'))},
    {"vector.swap_paint", S(letter('X'))}, {"vector.default_paint", K(letter('D'))},
    {"vector.none_paint", K(kSlash)}, {"vector.paste", C(letter('V'))},
    {"vector.tool_rotate", K(letter('R'))}, {"vector.paste_in_back", C(letter('B'))},
    {"vector.paste_in_place", CS(letter('V'))}, {"vector.paste_new_layer", CA(letter('V'))},
    {"vector.clip", C(digit(7))}, {"vector.release_clip", CA(digit(7))},
    {"vector.compound", C(digit(8))}, {"vector.release_compound", CA(digit(8))},
    {"vector.outline_view", C(letter('Y'))}, {"vector.rulers", C(letter('R'))},
    {"vector.show_guides", C(kSemicolon)}, {"vector.text_outlines", CS(letter('O'))},
    {"vector.tool_selection", K(letter('V'))}, {"vector.tool_nodes", K(letter('A'))},
    {"vector.tool_pen", K(letter('P'))}, {"vector.join", C(letter('J'))},
    {"vector.paste_in_front", C(letter('F'))}, {"vector.tool_scale", K(letter('S'))},
    {"vector.tool_pencil", K(letter('N'))}, {"vector.tool_width", S(letter('W'))},
    {"vector.tool_brush", K(letter('B'))}, {"vector.tool_rectangle", K(letter('M'))},
    {"vector.tool_ellipse", K(letter('L'))}, {"vector.tool_line", K(kBackslash)},
    {"vector.tool_gradient", K(letter('G'))}, {"vector.tool_scissors", K(letter('C'))},
    {"vector.tool_knife", K(letter('K'))}, {"vector.tool_eraser", K(letter('E'))},
    {"vector.tool_shape_builder", S(letter('M'))}, {"vector.tool_pathfinder", K(letter('F'))},
    {"vector.tool_pan", K(letter('H'))}, {"vector.tool_zoom", K(letter('Z'))},
    {"vector.tool_curvature", S(kBackquote)}, {"vector.tool_artboard", S(letter('O'))},
    {"vector.tool_reflect", K(letter('O'))},
};

// The order fixed commands without an entry are appended in: the id order with
// new_document and new_vector_document moved behind toggle_canvas_focus.
constexpr std::string_view kTailOrder[] = {
    "undo", "redo", "save", "save_as", "open", "export_png", "fit_view", "actual_pixels",
    "toggle_fullscreen", "copy", "cut", "new_layer", "duplicate_layer", "delete_layer",
    "brush_size_up", "brush_size_down", "cycle_blend_mode", "opacity_up", "opacity_down",
    "toggle_layer_visible", "memory_readout", "group_graphic", "ungroup_graphic",
    "clone_graphic", "unlink_graphic_clone", "toggle_mode", "toggle_smart_guides", "paste",
    "paste_new_layer", "select_all", "deselect", "reselect", "select_layer_alpha",
    "fill_selection_foreground", "invert_selection", "repeat_last_filter", "anim_new_frame",
    "anim_duplicate_frame", "anim_clone_frame", "anim_delete_frame", "anim_copy_frame",
    "anim_paste_frame", "anim_toggle_onion", "open_command_palette", "toggle_canvas_focus",
    "new_document", "new_vector_document", "open_manual", "swap_colors", "reset_colors",
    "toggle_soft_proof",
};

// How a stored id resolves: vector ids must name a row, tool ids one of the bindable tools.
std::optional<CommandId> resolve_stored_id(std::string_view id) { return parse_command_id(id); }

}  // namespace

std::string_view key_name(std::uint8_t code) {
  if (code >= 19 && code <= 44) return kLetterNames[code - 19];
  if (code >= 5 && code <= 14) return kDigitNames[code - 5];
  if (code >= 159 && code <= 170) return kFunctionNames[code - 159];
  for (const NamedKey& k : kOtherKeys) {
    if (k.code == code && !k.name.empty()) return k.name;
  }
  return {};
}

std::optional<std::uint8_t> key_code_from_name(std::string_view name) {
  if (name.empty()) return std::nullopt;
  for (std::size_t i = 0; i < kLetterNames.size(); ++i) {
    if (kLetterNames[i] == name) return static_cast<std::uint8_t>(19 + i);
  }
  for (std::size_t i = 0; i < kDigitNames.size(); ++i) {
    if (kDigitNames[i] == name) return static_cast<std::uint8_t>(5 + i);
  }
  for (std::size_t i = 0; i < kFunctionNames.size(); ++i) {
    if (kFunctionNames[i] == name) return static_cast<std::uint8_t>(159 + i);
  }
  for (const NamedKey& k : kOtherKeys) {
    if (!k.name.empty() && k.name == name) return k.code;
  }
  return std::nullopt;
}

std::uint8_t key_code_from_physical(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
    return key_code::letter(code[3]);
  }
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') {
    return key_code::digit(code[5] - '0');
  }
  for (std::size_t i = 0; i < kFunctionNames.size(); ++i) {
    if (kFunctionNames[i] == code) return static_cast<std::uint8_t>(159 + i);
  }
  if (code.starts_with("Numpad")) return kNumpadCode;
  for (const NamedKey& k : kOtherKeys) {
    if (k.physical == code) return k.code;
  }
  return key_code::kUnknown;
}

KeyChord chord_from_key(std::string_view physical_code, bool ctrl_or_super, bool shift, bool alt) {
  return KeyChord::of(key_code_from_physical(physical_code), ctrl_or_super, shift, alt);
}

std::string format_key_chord(KeyChord chord) {
  std::string out;
  if (chord.cmd == 1) out += "Ctrl+";
  if (chord.shift == 1) out += "Shift+";
  if (chord.alt == 1) out += "Alt+";
  const std::string_view name = key_name(chord.key);
  out += name.empty() ? std::string_view("?") : name;
  return out;
}

BindingList default_shortcuts() {
  BindingList list;
  list.reserve(199);
  auto add = [&](std::string_view id, KeyChord chord) {
    const std::optional<CommandId> command =
        id.starts_with("vector.") ? std::optional<CommandId>(CommandId::vector(find_vector_command(id)->id))
                                  : parse_command_id(id);
    list.push_back(Binding{*command, chord});
  };
  for (const DefaultRow& r : kFixedDefaults) add(r.id, r.chord);
  for (const DefaultRow& r : kToolDefaults) add(r.id, r.chord);
  for (const VectorCommandRow& row : vector_command_rows()) {
    if (!command_for_vector_id(row.id).is_vector()) continue;
    KeyChord chord = kNone;
    for (const DefaultRow& r : kVectorDefaults) {
      if (r.id == row.id) chord = r.chord;
    }
    list.push_back(Binding{CommandId::vector(row.id), chord});
  }
  for (std::string_view id : kTailOrder) {
    const CommandId command = *parse_command_id(id);
    if (find_binding(list, command) == nullptr) list.push_back(Binding{command, kNone});
  }
  return list;
}

const Binding* find_binding(const BindingList& list, const CommandId& command) {
  for (const Binding& b : list) {
    if (b.command == command) return &b;
  }
  return nullptr;
}

std::optional<CommandId> set_binding(BindingList& list, const CommandId& command, KeyChord chord) {
  std::optional<CommandId> lost;
  for (Binding& b : list) {
    if (b.command == command || !same_domain(b.command, command)) continue;
    if (b.chord == chord) {
      b.chord = kNone;
      lost = b.command;
    }
  }
  for (Binding& b : list) {
    if (b.command == command) {
      b.chord = chord;
      break;
    }
  }
  return lost;
}

BindingList apply_shortcut_overrides(const ShortcutStore& stored) {
  BindingList list = default_shortcuts();
  for (const auto& [id, text] : stored) {  // std::map: sorted by id text
    const std::optional<CommandId> command = resolve_stored_id(id);
    if (!command) continue;
    if (text.empty()) {
      for (Binding& b : list) {
        if (b.command == *command) {
          b.chord = kNone;
          break;
        }
      }
      continue;
    }
    if (const std::optional<KeyChord> chord = parse_chord_text(text)) {
      set_binding(list, *command, *chord);
    }
  }
  return list;
}

ShortcutStore shortcut_overrides_to_store(const BindingList& list) {
  static const BindingList defaults = default_shortcuts();
  ShortcutStore store;
  for (const Binding& b : list) {
    const Binding* d = find_binding(defaults, b.command);
    const KeyChord def = d != nullptr ? d->chord : kNone;
    if (!b.chord.is_chord() && !def.is_chord()) continue;
    if (b.chord.is_chord() && b.chord == def) continue;
    store.insert_or_assign(std::string(command_id_str(b.command)), chord_store_text(b.chord));
  }
  return store;
}

std::string shortcut_label(const BindingList& list, const CommandId& command) {
  const Binding* b = find_binding(list, command);
  if (b == nullptr || !b->chord.is_chord()) return std::string(tr("common.no_shortcut"));
  return format_key_chord(b->chord);
}

namespace {

std::optional<std::string> chord_label(const Binding* b) {
  if (b == nullptr || !b->chord.is_chord() || key_name(b->chord.key).empty()) return std::nullopt;
  return format_key_chord(b->chord);
}

// The first binding of each command of a list, for the tables that label every vector command
// each frame: a search of the list for each row cost rows times bindings.
class FirstBindings {
 public:
  explicit FirstBindings(const BindingList& list) {
    for (const Binding& b : list) first_.try_emplace(key_of(b.command), &b);
  }
  const Binding* find(const CommandId& command) const {
    const auto found = first_.find(key_of(command));
    return found != first_.end() ? found->second : nullptr;
  }

 private:
  // What CommandId's equality compares: the tool only for a tool, the id text only for a
  // vector command.
  using Key = std::pair<unsigned, std::string_view>;
  static Key key_of(const CommandId& c) {
    const auto tag = static_cast<unsigned>(c.tag) << 8;
    if (c.tag == CommandTag::Tool) return {tag | c.tool, {}};
    return {tag, c.tag == CommandTag::Vector ? c.vector_id : std::string_view()};
  }
  struct Hash {
    std::size_t operator()(const Key& k) const { return std::hash<std::string_view>{}(k.second) * 31 + k.first; }
  };
  std::unordered_map<Key, const Binding*, Hash> first_;
};

}  // namespace

std::optional<std::string> menu_chord_label(const BindingList& list, const CommandId& command) {
  return chord_label(find_binding(list, command));
}

std::vector<std::pair<std::string_view, std::string>> vector_command_shortcuts(const BindingList& list) {
  const FirstBindings first(list);
  std::vector<std::pair<std::string_view, std::string>> out;
  for (const VectorCommandRow& row : vector_command_rows()) {
    if (auto label = chord_label(first.find(command_for_vector_id(row.id)))) {
      out.emplace_back(row.id, std::move(*label));
    }
  }
  return out;
}

std::vector<std::pair<std::uint8_t, std::string>> vector_tool_shortcut_labels(const BindingList& list) {
  const FirstBindings first(list);
  std::vector<std::pair<std::uint8_t, std::string>> out;
  for (const VectorCommandRow& row : vector_command_rows()) {
    if (row.category != "Tools" || row.tag != ActionTag::SelectTool) continue;
    auto label = chord_label(first.find(command_for_vector_id(row.id)));
    out.emplace_back(row.bytes[0], label ? std::move(*label) : std::string("Unassigned"));
  }
  return out;
}

std::optional<CommandId> find_chord_command(const BindingList& list, KeyChord pressed,
                                            bool vector_mode) {
  if (!pressed.is_chord()) return std::nullopt;
  if (vector_mode) {
    for (const Binding& b : list) {
      if (b.command.is_vector() && b.chord == pressed) return b.command;
    }
  }
  for (const Binding& b : list) {
    if (!b.command.is_vector() && b.chord == pressed) return b.command;
  }
  return std::nullopt;
}

bool chord_in_force(const BindingList& list, const Binding& binding, bool vector_mode) {
  // A chord no command takes here (a vector command's outside Vector mode) keeps its label.
  const std::optional<CommandId> runs = find_chord_command(list, binding.chord, vector_mode);
  return !runs || *runs == binding.command;
}

CaptureResult capture_shortcut_key(BindingList& list, const CommandId& waiting, std::uint8_t key,
                                   bool cmd, bool shift, bool alt) {
  using namespace key_code;
  switch (key) {
    case kAltLeft: case kAltRight: case kControlLeft: case kControlRight:
    case kSuperLeft: case kSuperRight: case kShiftLeft: case kShiftRight:
      return CaptureResult::KeepWaiting;
    case kEscape:
      return CaptureResult::Cancelled;
    default:
      break;
  }
  if (key_name(key).empty()) return CaptureResult::Ignored;
  set_binding(list, waiting, KeyChord::of(key, cmd, shift, alt));
  return CaptureResult::Bound;
}

}  // namespace quoril
