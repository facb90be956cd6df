// Baked font atlases kept on disk between starts. Baking hints every glyph of every size (most
// of a start's CPU on a machine that renders in software); an atlas baked once for the same
// fonts and options is read back instead, the same texture and glyph tables to the byte.
//
// A file is named and checked by everything the bake reads: each face's bytes (hashed), the
// sizes, glyph ranges and other options of each face, the toolkit's version and the FreeType
// library loaded. A file that does not match or does not read whole is not used (the atlas is
// baked, and the file written anew).
#pragma once

#include <filesystem>
#include <string>

struct ImFontAtlas;

namespace quoril {

// "$XDG_CACHE_HOME/quoril/font-atlas", else "~/.cache/quoril/font-atlas"; empty without either.
std::filesystem::path font_atlas_cache_folder();

// Where every atlas this process bakes (build_font_atlas) is kept and looked for; empty, as at
// the start: each is baked anew. Set by the program before its first bake. Any thread.
void keep_baked_atlases_in(std::filesystem::path folder);
std::filesystem::path baked_atlas_folder();

// What the atlas's fonts, added and not yet built, would bake from; empty when the FreeType
// library the bake would run in cannot be told (no atlas is then kept).
std::string baked_atlas_key(const ImFontAtlas& atlas);

// Builds the atlas, whose fonts are added and not yet built: from the file of its key in
// `folder` when there is one that reads whole, else by baking, then kept there (a failure to
// write is only a slower next start) beside the few others used last. True when it was read
// from the file.
bool build_atlas_through_cache(ImFontAtlas& atlas, const std::filesystem::path& folder);

// The parts used directly (for tests): a baked atlas written to `file`, and read back into an
// atlas given the same fonts, unbuilt; false, the atlas untouched, when the file is not whole or
// was baked for another key.
bool write_baked_atlas(const ImFontAtlas& atlas, const std::string& key, const std::filesystem::path& file);
bool read_baked_atlas(ImFontAtlas& atlas, const std::string& key, const std::filesystem::path& file);

}  // namespace quoril
