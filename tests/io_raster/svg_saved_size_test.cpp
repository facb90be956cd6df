// An opened SVG saved as a native document: the file holds the drawing's objects, not a
// picture of them, so it stays near the size of the SVG, and it reopens with the same pixels.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <cstdio>
#include <map>
#include <string>

#include "document/layers.h"
#include "edit/undo_history.h"
#include "io/native/container/zip_reader.h"
#include "io/native/load/doc_restore_load.h"
#include "io/native/save/save_document.h"
#include "io/native/save/save_model.h"
#include "io/raster/svg_import.h"
#include "io_raster/raster_fixtures.h"
#include "tiles/tile_store.h"

namespace quoril {
namespace {

// A map of a few layers: water bodies, thousands of roads as stroked lines, and blocks of
// buildings, spread over a canvas of many tiles so every tile holds edges.
std::string map_svg() {
  std::uint32_t seed = 12345;
  const auto next = [&seed](int range) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(range));
  };
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" "
      "width=\"3000\" height=\"2000\" viewBox=\"0 0 3000 2000\">\n";
  svg += "<g inkscape:groupmode=\"layer\" inkscape:label=\"Water\">\n";
  for (int i = 0; i < 40; ++i) {
    const int x = next(2800), y = next(1800);
    svg += fmt::format("<path fill=\"#{:02x}{:02x}e0\" d=\"M{} {}", 80 + next(60), 140 + next(60), x, y);
    for (int k = 0; k < 24; ++k) svg += fmt::format(" L{} {}", x + next(300) - 100, y + next(300) - 100);
    svg += " Z\"/>\n";
  }
  svg += "</g>\n<g inkscape:groupmode=\"layer\" inkscape:label=\"Roads\">\n";
  for (int i = 0; i < 5400; ++i) {
    int x = next(3000), y = next(2000);
    svg += fmt::format("<path fill=\"none\" stroke=\"#{:02x}{:02x}{:02x}\" stroke-width=\"{}.5\" d=\"M{} {}",
                       150 + next(100), 120 + next(80), 60 + next(60), 1 + next(4), x, y);
    for (int k = 0; k < 12; ++k) {
      x += next(60) - 30, y += next(60) - 30;
      svg += fmt::format(" L{} {}", x, y);
    }
    svg += "\"/>\n";
  }
  svg += "</g>\n<g inkscape:groupmode=\"layer\" inkscape:label=\"Buildings\">\n";
  for (int i = 0; i < 6200; ++i) {
    const int x = next(2980), y = next(1980);
    svg += fmt::format("<path fill=\"#b0a090\" stroke=\"#605040\" d=\"M{} {} l{} {} l{} {} l{} {} Z\"/>\n", x, y,
                       4 + next(12), next(4), next(4) - 2, 4 + next(12), -(4 + next(12)), next(4));
  }
  svg += "</g>\n</svg>\n";
  return svg;
}

std::shared_ptr<TileStore> cpu_store() {
  static auto s = make_tile_store(nullptr, 8);
  return s;
}

// The document as a native file; `with_tiles` writes the graphic layers' tiles too, as
// earlier versions did.
std::vector<std::uint8_t> save_bytes(const LoadedDocument& doc, bool with_tiles) {
  auto model = build_container_model(save_model_inputs(doc, cpu_store()));
  EXPECT_TRUE(model) << (model ? "" : save_model_error_text(model.error()));
  if (with_tiles) {
    for (std::size_t i = 0; i < model->layers.size(); ++i) {
      if (!doc.layers_state.layers[i].graphic) continue;
      auto cells = pack_grid_cells(*cpu_store(), doc.layers_state.layers[i].tiles);
      EXPECT_TRUE(cells);
      model->layers[i].tiles = std::move(*cells);
    }
  }
  auto body = write_native_container(std::move(*model), std::nullopt, SaveForm::Container);
  EXPECT_TRUE(body) << (body ? "" : body.error());
  auto bytes = save_body_bytes(std::move(*body));
  EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error());
  return std::move(*bytes);
}

// Each layer's tiles by name: the packed bytes of every cell, empty where the cell is.
std::map<std::string, std::vector<std::vector<std::uint8_t>>> layer_pixels(const LoadedDocument& doc) {
  std::map<std::string, std::vector<std::vector<std::uint8_t>>> out;
  for (const Layer& l : doc.layers_state.layers) {
    auto& cells = out[l.name];
    for (const auto& t : l.tiles) {
      if (!t) {
        cells.emplace_back();
        continue;
      }
      std::lock_guard lock(t->mutex);
      cells.emplace_back(t->state.packed.begin(), t->state.packed.end());
    }
  }
  return out;
}

TEST(SvgSavedSize, AMapSavesNearItsSvgsSizeAndReopensWithItsPixels) {
  const test::ScratchFolder folder;
  const std::string text = map_svg();
  const auto path = folder.write("map.svg", test::Bytes(text.begin(), text.end()));
  ASSERT_GT(text.size(), 1'400'000u);
  auto opened = open_svg_document(cpu_store(), path, SvgOutlineStrokes::No);
  ASSERT_TRUE(opened) << opened.error();
  const LoadedDocument& doc = opened->content;
  ASSERT_EQ(opened->vector_layers, 3u);

  const auto before = layer_pixels(doc);
  for (const bool with_tiles : {false, true}) {
    SCOPED_TRACE(with_tiles ? "a document with the graphic layers' tiles" : "a document saved now");
    const std::vector<std::uint8_t> saved = save_bytes(doc, with_tiles);
    std::uint64_t tile_bytes = 0;
    auto entries = read_zip_archive(saved);
    ASSERT_TRUE(entries) << entries.error();
    for (const ContainerEntry& e : *entries)
      if (e.name.ends_with(".tiles")) tile_bytes += e.data.size();
    std::printf("svg %zu bytes, document %zu bytes, %llu of them in tile streams\n", text.size(), saved.size(),
                static_cast<unsigned long long>(tile_bytes));
    if (!with_tiles)
      EXPECT_LT(saved.size(), 3 * text.size()) << "the document holds " << tile_bytes << " bytes of tiles";

    auto reopened = load_document_from_bytes(saved, saved.size(), cpu_store());
    ASSERT_TRUE(reopened) << reopened.error().display();
    EXPECT_TRUE(reopened->warnings.empty()) << reopened->warnings.front();
    const auto after = layer_pixels(*reopened);
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [name, cells] : before) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(after.contains(name));
      std::size_t present = 0, differ = 0;
      for (std::size_t i = 0; i < cells.size(); ++i) {
        present += !cells[i].empty();
        differ += cells[i] != after.at(name)[i];
      }
      EXPECT_EQ(differ, 0u) << "of " << cells.size() << " cells";
      if (name != "Paper") EXPECT_GT(present, cells.size() / 2) << "the layer should cover the map";
    }
  }
}

}  // namespace
}  // namespace quoril
