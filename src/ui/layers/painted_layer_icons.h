// The layers panel's icons that the icon font lacks (layer mask, merge down, new layer, lock
// transparency), painted with lines and fills into the 20 by 20 grid square centred in the
// rectangle they are given, and the button that shows one.
#pragma once

struct ImDrawList;

namespace quoril {

class UiContext;
struct UiPalette;

// Where an icon goes, in points.
struct LayerIconRect {
  float x = 0, y = 0, width = 0, height = 0;
};

// Paints into the rectangle in the theme's icon colour, or its on-accent colour when
// `selected`; `opacity` fades every shape (a disabled button's faded look).
using LayerIconPainter = void (*)(const UiPalette& theme, ImDrawList& list, const LayerIconRect& rect, bool selected,
                                  float opacity);

void layer_mask_icon(const UiPalette& theme, ImDrawList& list, const LayerIconRect& rect, bool selected, float opacity);
void merge_down_icon(const UiPalette& theme, ImDrawList& list, const LayerIconRect& rect, bool selected, float opacity);
void new_layer_icon(const UiPalette& theme, ImDrawList& list, const LayerIconRect& rect, bool selected, float opacity);
void lock_transparency_icon(const UiPalette& theme, ImDrawList& list, const LayerIconRect& rect, bool selected,
                            float opacity);

// Paints the icon into the 16 by 16 point square centred on the last item (a button drawn just
// before), faded as the toolkit fades disabled items.
void paint_icon_on_last_item(UiContext& ui, LayerIconPainter painter, bool selected);

// A `size` by `size` button with no caption showing the icon; `hover` (may be null) shows while
// the pointer rests on it, also when disabled. True when clicked.
bool painted_icon_button(UiContext& ui, const char* id, LayerIconPainter painter, bool selected, const char* hover,
                         float size);

}  // namespace quoril
