// A saved document of white paper under one graphic layer of artwork, for tests that open,
// export or show it.
#pragma once

#include <filesystem>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "app/tools/text_objects_host.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "document/tile_grid.h"
#include "edit/undo_history.h"

namespace quoril::test {

// A 300 x 200 document (or of the size given): white paper and a graphic layer holding `nodes`.
inline void write_paper_and_artwork(const std::filesystem::path& path, VectorNodeList nodes, std::uint64_t next_object_id,
                                    std::uint32_t width = 300, std::uint32_t height = 200) {
  DocFile file = blank_doc_file(width, height);
  LayerData paper;
  paper.id = 0;
  paper.name = "Paper";
  paper.tiles.assign(grid_size_for_canvas(width, height).tile_count, solid_tile_blob(255, 255, 255));
  file.layers.push_back(std::move(paper));
  write_doc_file(path, std::move(file));
  FakeApp fake;
  App& app = fake.app;
  open_path(app, path, OpenedBy::Command);
  ASSERT_TRUE(app.live);
  run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
  LoadedDocument& doc = app.live->content;
  ASSERT_EQ(doc.layers_state.layers.size(), 2u);
  ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1, std::move(nodes), app.store, doc.width,
                                    doc.height));
  doc.next_object_id = next_object_id;
  save_in_place(app);
}

// A black text object of `words` at (x, y), its letters laid out in the registry's default
// family as the program lays them out.
inline VectorObject text_object(FontRegistry& registry, std::uint64_t id, std::string words, float size, float x, float y) {
  LiveText text;
  text.text = std::move(words);
  text.family = registry.families().at(registry.default_family().value_or(0)).name;
  text.size = size;
  VectorObject o;
  o.id = id;
  o.name = "Title";
  o.subpaths = layout_vector_text(registry, text);
  o.live = LiveData{text};
  o.transform = {1, 0, 0, 1, x, y};
  AppearanceItem black;
  black.paint = SolidPaint{{0, 0, 0, 255}, std::nullopt, 1.0f};
  o.appearance.rows = {black};
  return o;
}

}  // namespace quoril::test
