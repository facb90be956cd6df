// Small Books made by the tests: opaque paper so composites need no background, and pages
// told apart by their paper colour.
#pragma once

#include "book/book_state.h"
#include "tiles/tile_store.h"
#include "common/process_values.h"
#include "document/layer_tree.h"
#include "io/raster/document_export.h"

#include <gtest/gtest.h>

namespace quoril::book_test {

inline const std::shared_ptr<TileStore>& store() {
  static auto s = make_tile_store(nullptr, 8);
  return s;
}

inline NewBookSettings small_settings(std::uint32_t w = 40, std::uint32_t h = 30) {
  NewBookSettings s;
  s.page_width = w;
  s.page_height = h;
  s.dpi = 72.0f;
  s.paper_color = Rgb8{250, 245, 230};
  s.page_setup = {4.0f, 2.0f};
  return s;
}

// Repaints the page as plain paper of the colour (a stand-in for artwork).
inline void paint_page(LoadedDocument& doc, Rgb8 c) {
  const auto& linear = srgb_to_linear_table();
  doc.layers_state = build_new_document(store(), doc.width, doc.height, PaperColor{{linear[c[0]], linear[c[1]], linear[c[2]], 1.0}});
}

inline std::vector<std::uint8_t> composite(const LoadedDocument& doc) {
  auto rgba = composite_document_rgba(doc.layers_state, doc.width, doc.height, 0);
  EXPECT_TRUE(rgba.has_value());
  return rgba.value_or(std::vector<std::uint8_t>{});
}

inline Rgb8 first_pixel(const LoadedDocument& doc) {
  const auto rgba = composite(doc);
  return rgba.size() >= 3 ? Rgb8{rgba[0], rgba[1], rgba[2]} : Rgb8{};
}

}  // namespace quoril::book_test
