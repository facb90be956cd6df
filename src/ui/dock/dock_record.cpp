/*
 * Converts a DockState to and from JSON text through two mirrored sets of helpers, one pair for
 * nearly every level: surface, tree, node, leaf or split, rectangle, point. Writing builds the
 * value bottom-up and cannot refuse a state. Reading first parses with extra checks, then descends
 * through field(), and the first problem throws a ReadError that read_dock_layout turns into the
 * error text. The helpers check types and sizes, while the shape of the trees is left to
 * dock_state_is_valid once everything is read. A key added or renamed on one side must change on
 * the other too.
 */
#include "ui/dock/dock_record.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <set>

namespace quoril {

namespace {

// JSON whose numbers are 32-bit floats (written in their shortest form) and whose objects
// keep the order keys were added in.
using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool, std::int64_t, std::uint64_t, float>;

// Carries the reason from any depth of the read helpers to read_dock_layout. It does not derive
// from std::exception, so a helper called from elsewhere needs its own handler for it.
struct ReadError {
  std::string reason;
};

// Being noreturn, it works as a guard: code after "if (bad) fail(...)" may rely on the condition
// having held.
[[noreturn]] void fail(std::string reason) { throw ReadError{std::move(reason)}; }

// ---- writing --------------------------------------------------------------------------------

Json number(float v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

Json point(UiPoint p) {
  Json j = Json::object();
  j["x"] = number(p.x);
  j["y"] = number(p.y);
  return j;
}

Json rect(const UiRect& r) {
  Json j = Json::object();
  j["min"] = point(r.min);
  j["max"] = point(r.max);
  return j;
}

template <typename T>
Json optional_or_null(const std::optional<T>& v, Json (*f)(T)) {
  return v ? f(*v) : Json(nullptr);
}

Json leaf_json(const DockLeaf& l) {
  Json j = Json::object();
  j["rect"] = rect(l.rect);
  // The keys come out in the order of these assignments, so moving a line changes the text that is
  // written.
  j["viewport"] = rect(l.viewport);
  Json tabs = Json::array();
  // Tabs go out by stored name and not by enum value, so renumbering the enum leaves records
  // readable as long as the names stay.
  for (PanelTab t : l.tabs) tabs.push_back(std::string(panel_stored_name(t)));
  j["tabs"] = std::move(tabs);
  // An index into the tabs array above, so the tabs must keep their order on both sides.
  j["active"] = l.active;
  j["scroll"] = number(l.scroll);
  j["collapsed"] = l.collapsed;
  return j;
}

Json split_json(const DockSplit& s) {
  Json j = Json::object();
  j["rect"] = rect(s.rect);
  j["fraction"] = number(s.fraction);
  j["fully_collapsed"] = s.fully_collapsed;
  j["collapsed_leaf_count"] = s.collapsed_leaf_count;
  return j;
}

// A node with content becomes an object with one key, its kind, and an empty one becomes the bare
// string "Empty". Only the half that belongs to the kind is written: whatever a split node still
// holds in its leaf member is dropped, and the other way round.
Json node_json(const DockNode& n) {
  Json j = Json::object();
  switch (n.kind) {
    case DockNode::Kind::Empty: return Json("Empty");
    case DockNode::Kind::Leaf: j["Leaf"] = leaf_json(n.leaf); break;
    case DockNode::Kind::Horizontal: j["Horizontal"] = split_json(n.split); break;
    case DockNode::Kind::Vertical: j["Vertical"] = split_json(n.split); break;
  }
  return j;
}

Json tree_json(const DockTree& t) {
  Json j = Json::object();
  Json nodes = Json::array();
  // Empty nodes are written as well. A node's position is its place in the tree, so leaving out a
  // gap would shift each later node to another parent.
  for (const DockNode& n : t.nodes) nodes.push_back(node_json(n));
  j["nodes"] = std::move(nodes);
  j["focused_node"] = t.focused_node ? Json(*t.focused_node) : Json(nullptr);
  j["collapsed"] = t.collapsed;
  j["collapsed_leaf_count"] = t.collapsed_leaf_count;
  return j;
}

Json window_json(const DockWindowState& w) {
  Json j = Json::object();
  j["screen_rect"] = w.screen_rect ? rect(*w.screen_rect) : Json(nullptr);
  j["dragged"] = w.dragged;
  j["next_position"] = w.next_position ? point(*w.next_position) : Json(nullptr);
  j["next_size"] = w.next_size ? point(*w.next_size) : Json(nullptr);
  j["expanded_height"] = w.expanded_height ? number(*w.expanded_height) : Json(nullptr);
  // The key is "new" while the member is is_new; read_window maps it back.
  j["new"] = w.is_new;
  j["minimized"] = w.minimized;
  return j;
}

// The flat struct is stored as two groups. close_button and eject_button go under
// "tab_context_menu" and the rest under "leaf", including close_button_disabled_tooltip in spite
// of its name.
Json translations_json(const DockTranslations& t) {
  Json menu = Json::object();
  menu["close_button"] = t.close_button;
  menu["eject_button"] = t.eject_button;
  Json leaf = Json::object();
  leaf["close_button_disabled_tooltip"] = t.close_button_disabled_tooltip;
  leaf["close_all_button"] = t.close_all_button;
  leaf["close_all_button_menu_hint"] = t.close_all_button_menu_hint;
  leaf["close_all_button_modifier_hint"] = t.close_all_button_modifier_hint;
  leaf["close_all_button_modifier_menu_hint"] = t.close_all_button_modifier_menu_hint;
  leaf["close_all_button_disabled_tooltip"] = t.close_all_button_disabled_tooltip;
  leaf["minimize_button"] = t.minimize_button;
  leaf["minimize_button_menu_hint"] = t.minimize_button_menu_hint;
  leaf["minimize_button_modifier_hint"] = t.minimize_button_modifier_hint;
  leaf["minimize_button_modifier_menu_hint"] = t.minimize_button_modifier_menu_hint;
  Json j = Json::object();
  j["tab_context_menu"] = std::move(menu);
  j["leaf"] = std::move(leaf);
  return j;
}

// ---- reading --------------------------------------------------------------------------------

const Json& field(const Json& obj, const char* key) {
  // Checked apart from the lookup so that a value of the wrong type and an absent key give
  // different reasons. The returned reference points into obj and lasts only as long as obj does.
  if (!obj.is_object()) fail(std::string("expected an object holding \"") + key + "\"");
  auto it = obj.find(key);
  if (it == obj.end()) fail(std::string("missing field \"") + key + "\"");
  return *it;
}

bool read_bool(const Json& obj, const char* key) {
  const Json& v = field(obj, key);
  if (!v.is_boolean()) fail(std::string("\"") + key + "\" is not a boolean");
  return v.get<bool>();
}

float read_float(const Json& v, const char* what) {
  if (!v.is_number()) fail(std::string("\"") + what + "\" is not a number");
  return v.get<float>();
}

// A layout cache value: null reads as "not known".
std::optional<float> read_cache_float(const Json& v, const char* what) {
  if (v.is_null()) return std::nullopt;
  return read_float(v, what);
}

// Accepts whole numbers from 0 to 4294967295. A number written with a fraction, such as 3.0, is
// stored as a float by the parser and is refused.
std::uint32_t read_u32(const Json& v, const char* what) {
  if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0))
    fail(std::string("\"") + what + "\" is not an unsigned integer");
  // The sign has to be tested before this conversion: -1 would wrap to 18446744073709551615 and be
  // reported as too large instead of as not unsigned.
  const std::uint64_t n = v.get<std::uint64_t>();
  if (n > 0xFFFFFFFFull) fail(std::string("\"") + what + "\" is too large");
  return static_cast<std::uint32_t>(n);
}

std::int32_t read_i32(const Json& v, const char* what) {
  if (!v.is_number_integer()) fail(std::string("\"") + what + "\" is not an integer");
  const std::int64_t n = v.get<std::int64_t>();
  if (n < INT32_MIN || n > INT32_MAX) fail(std::string("\"") + what + "\" is out of range");
  return static_cast<std::int32_t>(n);
}

// Null means "none" here, but the key itself must still be present, because the callers fetch the
// value through field().
std::optional<std::uint32_t> read_optional_u32(const Json& v, const char* what) {
  if (v.is_null()) return std::nullopt;
  return read_u32(v, what);
}

// With cache set, a null coordinate becomes NaN, which read_cache_rect then notices through
// is_finite. Without it, null is an error like any other value that is not a number.
UiPoint read_point(const Json& v, bool cache) {
  auto coord = [&](const char* key) {
    const Json& c = field(v, key);
    if (cache) return read_cache_float(c, key).value_or(std::numeric_limits<float>::quiet_NaN());
    return read_float(c, key);
  };
  // Braces evaluate from left to right, so a point with two bad coordinates is reported for x.
  return {coord("x"), coord("y")};
}

// A cached rectangle with a null coordinate is "not laid out": the empty rectangle.
UiRect read_cache_rect(const Json& v) {
  UiRect r{read_point(field(v, "min"), true), read_point(field(v, "max"), true)};
  if (!r.is_finite()) return UiRect::nothing();
  return r;
}

DockLeaf read_leaf(const Json& v) {
  DockLeaf l;
  l.rect = read_cache_rect(field(v, "rect"));
  l.viewport = read_cache_rect(field(v, "viewport"));
  const Json& tabs = field(v, "tabs");
  if (!tabs.is_array()) fail("\"tabs\" is not an array");
  // Tested before the loop, so an oversized array is refused without looking up a single name.
  if (tabs.size() > kDockMaxTabsPerLeaf) fail("a leaf holds more tabs than there are panels");
  for (const Json& t : tabs) {
    if (!t.is_string()) fail("a tab name is not a text");
    // One unknown name makes the whole record unreadable; the tab is not skipped, which would
    // shift the tabs after it and the meaning of the active index.
    auto tab = panel_from_stored_name(t.get<std::string>());
    if (!tab) fail("unknown panel name \"" + t.get<std::string>() + "\"");
    l.tabs.push_back(*tab);
  }
  l.active = read_u32(field(v, "active"), "active");
  // An active index past the last tab means the last tab.
  if (!l.tabs.empty() && l.active >= l.tabs.size()) l.active = static_cast<std::uint32_t>(l.tabs.size() - 1);
  l.scroll = read_cache_float(field(v, "scroll"), "scroll").value_or(0.0f);
  l.collapsed = read_bool(v, "collapsed");
  return l;
}

DockSplit read_split(const Json& v) {
  DockSplit s;
  s.rect = read_cache_rect(field(v, "rect"));
  // The fraction is not a cache value, so null is refused here, unlike in the rectangle above.
  s.fraction = read_float(field(v, "fraction"), "fraction");
  // Both ends are allowed: 0 gives the first child no share and 1 gives it everything.
  if (!(s.fraction >= 0.0f && s.fraction <= 1.0f)) fail("a split fraction lies outside 0..1");
  s.fully_collapsed = read_bool(v, "fully_collapsed");
  s.collapsed_leaf_count = read_i32(field(v, "collapsed_leaf_count"), "collapsed_leaf_count");
  return s;
}

DockNode read_node(const Json& v) {
  DockNode n;
  if (v.is_string()) {
    if (v.get<std::string>() != "Empty") fail("unknown node \"" + v.get<std::string>() + "\"");
    // A default-constructed node already has the kind Empty.
    return n;
  }
  // Exactly one key is required, since the key is what names the kind; with two there would be no
  // telling which one counts.
  if (!v.is_object() || v.size() != 1) fail("a node is neither \"Empty\" nor a one-key object");
  const auto& [key, body] = *v.items().begin();
  if (key == "Leaf") {
    n.kind = DockNode::Kind::Leaf;
    n.leaf = read_leaf(body);
  } else if (key == "Horizontal" || key == "Vertical") {
    n.kind = key == "Horizontal" ? DockNode::Kind::Horizontal : DockNode::Kind::Vertical;
    n.split = read_split(body);
  } else {
    fail("unknown node kind \"" + key + "\"");
  }
  return n;
}

DockTree read_tree(const Json& v) {
  DockTree t;
  const Json& nodes = field(v, "nodes");
  if (!nodes.is_array()) fail("\"nodes\" is not an array");
  // Tested before any node is read, which bounds the work and memory spent on a large array. The
  // number in the text is typed by hand and has to follow kDockMaxNodes.
  if (nodes.size() > kDockMaxNodes) fail("a tree holds more than 1024 nodes");
  for (const Json& n : nodes) t.nodes.push_back(read_node(n));
  t.focused_node = read_optional_u32(field(v, "focused_node"), "focused_node");
  t.collapsed = read_bool(v, "collapsed");
  t.collapsed_leaf_count = read_i32(field(v, "collapsed_leaf_count"), "collapsed_leaf_count");
  return t;
}

// A null point means "no request". A point that is present needs two real numbers, because null
// coordinates are refused here.
std::optional<UiPoint> read_optional_point(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return read_point(v, false);
}

DockWindowState read_window(const Json& v) {
  DockWindowState w;
  const Json& r = field(v, "screen_rect");
  if (!r.is_null()) {
    UiRect rect = read_cache_rect(r);
    // A rectangle that is_valid rejects is dropped, with the same result as a stored null:
    // screen_rect stays unset and the rest of the window is still read.
    if (rect.is_valid()) w.screen_rect = rect;
  }
  w.dragged = read_bool(v, "dragged");
  w.next_position = read_optional_point(field(v, "next_position"));
  w.next_size = read_optional_point(field(v, "next_size"));
  w.expanded_height = read_cache_float(field(v, "expanded_height"), "expanded_height");
  w.is_new = read_bool(v, "new");
  w.minimized = read_bool(v, "minimized");
  return w;
}

DockSurface read_surface(const Json& v) {
  DockSurface s;
  if (v.is_string()) {
    if (v.get<std::string>() != "Empty") fail("unknown surface \"" + v.get<std::string>() + "\"");
    // A default-constructed surface is already an empty slot. It has to be kept, because the
    // surfaces after it are addressed by index.
    return s;
  }
  if (!v.is_object() || v.size() != 1) fail("a surface is neither \"Empty\" nor a one-key object");
  const auto& [key, body] = *v.items().begin();
  if (key == "Main") {
    s.kind = DockSurface::Kind::Main;
    s.tree = read_tree(body);
  } else if (key == "Window") {
    // The two parts are told apart by position alone: first the tree, then the window state, in
    // the order write_dock_layout pushes them.
    if (!body.is_array() || body.size() != 2) fail("a window is not [tree, window state]");
    s.kind = DockSurface::Kind::Window;
    s.tree = read_tree(body[0]);
    s.window = read_window(body[1]);
  } else {
    fail("unknown surface kind \"" + key + "\"");
  }
  return s;
}

std::string read_text(const Json& obj, const char* key) {
  const Json& v = field(obj, key);
  if (!v.is_string()) fail(std::string("\"") + key + "\" is not a text");
  return v.get<std::string>();
}

// All twelve texts are required. A missing one fails the read and does not fall back to the
// default in DockTranslations.
DockTranslations read_translations(const Json& v) {
  DockTranslations t;
  const Json& menu = field(v, "tab_context_menu");
  t.close_button = read_text(menu, "close_button");
  t.eject_button = read_text(menu, "eject_button");
  const Json& leaf = field(v, "leaf");
  t.close_button_disabled_tooltip = read_text(leaf, "close_button_disabled_tooltip");
  t.close_all_button = read_text(leaf, "close_all_button");
  t.close_all_button_menu_hint = read_text(leaf, "close_all_button_menu_hint");
  t.close_all_button_modifier_hint = read_text(leaf, "close_all_button_modifier_hint");
  t.close_all_button_modifier_menu_hint = read_text(leaf, "close_all_button_modifier_menu_hint");
  t.close_all_button_disabled_tooltip = read_text(leaf, "close_all_button_disabled_tooltip");
  t.minimize_button = read_text(leaf, "minimize_button");
  t.minimize_button_menu_hint = read_text(leaf, "minimize_button_menu_hint");
  t.minimize_button_modifier_hint = read_text(leaf, "minimize_button_modifier_hint");
  t.minimize_button_modifier_menu_hint = read_text(leaf, "minimize_button_modifier_menu_hint");
  return t;
}

// Parses while refusing an object that names one key twice (the library would keep the
// last value silently).
Json parse_refusing_duplicates(std::string_view text) {
  // One set of names for each object that is open at the moment, innermost last. Arrays add none.
  // In {"a":{"x":1},"b":{"x":2}} each x lands in a set of its own, so the name is not taken as
  // repeated.
  std::vector<std::set<std::string>> keys;
  bool duplicate = false;
  // Far above what a record needs: the corner of a leaf's rectangle inside a window sits in ten
  // nested objects and arrays, counting the outermost one.
  constexpr int kMaxDepth = 64;
  bool too_deep = false;
  Json::parser_callback_t cb = [&](int depth, nlohmann::detail::parse_event_t event, Json& parsed) {
    using E = nlohmann::detail::parse_event_t;
    if (depth > kMaxDepth) too_deep = true;
    if (event == E::object_start) {
      keys.emplace_back();
    } else if (event == E::object_end) {
      if (!keys.empty()) keys.pop_back();
    } else if (event == E::key && !keys.empty()) {
      // insert reports false in second when the name was already there. This covers names the
      // readers never look up too, so an extra key is ignored once but refused when repeated.
      if (!keys.back().insert(parsed.get<std::string>()).second) duplicate = true;
    }
    // Returning false would make the library drop the value, so the callback only raises flags and
    // keeps everything.
    return true;
  };
  // The last argument turns exceptions off, so a syntax error comes back as a discarded value. The
  // flags are looked at after that, which is why broken syntax is reported ahead of a repeated
  // key.
  Json j = Json::parse(text.begin(), text.end(), cb, false);
  if (j.is_discarded()) fail("not valid JSON");
  if (duplicate) fail("a field is given twice");
  if (too_deep) fail("nested too deeply");
  return j;
}

}  // namespace

// Writes the state as it stands, without checking it, so a state that breaks the dock's rules
// yields text that read_dock_layout refuses.
std::string write_dock_layout(const DockState& dock) {
  Json j = Json::object();
  Json surfaces = Json::array();
  for (const DockSurface& s : dock.surfaces) {
    switch (s.kind) {
      // The slot is written and not skipped, so that focused_surface still points at the same
      // surface after reading.
      case DockSurface::Kind::Empty: surfaces.push_back("Empty"); break;
      case DockSurface::Kind::Main: {
        Json m = Json::object();
        m["Main"] = tree_json(s.tree);
        surfaces.push_back(std::move(m));
        break;
      }
      case DockSurface::Kind::Window: {
        Json w = Json::object();
        Json pair = Json::array();
        pair.push_back(tree_json(s.tree));
        pair.push_back(window_json(s.window));
        w["Window"] = std::move(pair);
        surfaces.push_back(std::move(w));
        break;
      }
    }
  }
  j["surfaces"] = std::move(surfaces);
  j["focused_surface"] = dock.focused_surface ? Json(*dock.focused_surface) : Json(nullptr);
  j["translations"] = translations_json(dock.translations);
  // dump throws when a string is not valid UTF-8, so the translation texts have to be.
  return j.dump();
}

std::expected<DockState, std::string> read_dock_layout(std::string_view text) {
  try {
    const Json j = parse_refusing_duplicates(text);
    if (!j.is_object()) fail("the record is not an object");
    DockState d;
    const Json& surfaces = field(j, "surfaces");
    if (!surfaces.is_array()) fail("\"surfaces\" is not an array");
    // The 64 in the text has to follow kDockMaxSurfaces.
    if (surfaces.size() > kDockMaxSurfaces) fail("more than 64 surfaces");
    for (const Json& s : surfaces) d.surfaces.push_back(read_surface(s));
    d.focused_surface = read_optional_u32(field(j, "focused_surface"), "focused_surface");
    d.translations = read_translations(field(j, "translations"));
    // The helpers see one node at a time and cannot judge the tree. A horizontal split at node 0
    // with a leaf at node 1 and nothing at node 2 reads without error and is refused only here.
    if (!dock_state_is_valid(d)) fail("the trees break the dock's rules");
    // A focus past the end is forgiven and does not fail the record: with three surfaces, a stored
    // 3 is simply cleared.
    if (d.focused_surface && *d.focused_surface >= d.surfaces.size()) d.focused_surface.reset();
    return d;
  } catch (const ReadError& e) {
    // Only ReadError and the library's exceptions become an error text; others, such as running
    // out of memory, pass through to the caller.
    return std::unexpected(e.reason);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string("malformed record: ") + e.what());
  }
}

}  // namespace quoril
