// Fuzz target for the font atlas files kept between starts: any bytes after a matching key are
// refused, the atlas left as it was, or read into an atlas whose every index (fallback glyph,
// glyph lookup, pointer and line rectangles, rectangle fonts) points inside its own tables.
#include <imgui.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "fuzz_driver.h"
#include "ui/gui/atlas_disk_cache.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "fuzz atlas";

// A file the reader takes as its own key's: the key as the writer stores it, then the input.
std::vector<std::uint8_t> keyed(const std::uint8_t* data, std::size_t size) {
  const std::uint64_t length = std::strlen(kKey);
  std::vector<std::uint8_t> out(sizeof length);
  std::memcpy(out.data(), &length, sizeof length);
  out.insert(out.end(), kKey, kKey + length);
  out.insert(out.end(), data, data + size);
  return out;
}

const fs::path& scratch_file() {
  // In a folder of its own, removed as the process ends.
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "quoril-atlas-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern);
  }();
  // Registered once the folder's name is made, so it runs while the name still stands.
  static const bool removed_at_exit = std::atexit([] {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }) == 0;
  (void)removed_at_exit;
  static const fs::path file = folder / "atlas";
  return file;
}

void check_indices(const ImFontAtlas& atlas) {
  const auto rect_ok = [&](int id) { return id == -1 || (id >= 0 && id < atlas.CustomRects.Size); };
  if (!rect_ok(atlas.PackIdMouseCursors) || !rect_ok(atlas.PackIdLines)) std::abort();
  for (const ImFontAtlasCustomRect& r : atlas.CustomRects)
    if (r.Font && std::find(atlas.Fonts.begin(), atlas.Fonts.end(), r.Font) == atlas.Fonts.end()) std::abort();
  for (const ImFont* f : atlas.Fonts) {
    if (f->FallbackGlyph && (f->FallbackGlyph < f->Glyphs.begin() || f->FallbackGlyph >= f->Glyphs.end())) std::abort();
    for (ImWchar g : f->IndexLookup)
      if (g != static_cast<ImWchar>(-1) && g >= f->Glyphs.Size) std::abort();
    if (f->ConfigDataCount > 0 && (f->ConfigData < atlas.ConfigData.begin() ||
                                   f->ConfigData + f->ConfigDataCount > atlas.ConfigData.end()))
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace quoril;
  const std::vector<std::uint8_t> file = keyed(data, size);
  std::ofstream(scratch_file(), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  ImFontAtlas atlas;
  atlas.AddFontDefault();
  if (read_baked_atlas(atlas, kKey, scratch_file())) {
    if (!atlas.TexReady || !atlas.TexPixelsAlpha8 || atlas.TexWidth <= 0 || atlas.TexHeight <= 0) std::abort();
    check_indices(atlas);
  } else if (atlas.TexReady || atlas.TexPixelsAlpha8) {
    std::abort();  // a refused file leaves the atlas unbuilt
  }
  return 0;
}

// One atlas baked from the toolkit's own font and written as the program writes it, the key
// taken off (every input gets it back): the whole file, and the file with its texture cut.
std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  using namespace quoril;
  ImFontAtlas atlas;
  atlas.AddFontDefault();
  if (!atlas.Build() || !write_baked_atlas(atlas, kKey, scratch_file())) std::abort();
  std::ifstream in(scratch_file(), std::ios::binary);
  std::vector<std::uint8_t> whole{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::size_t prefix = sizeof(std::uint64_t) + std::strlen(kKey);
  if (whole.size() <= prefix) std::abort();
  std::vector<std::uint8_t> body(whole.begin() + std::ptrdiff_t(prefix), whole.end());
  std::vector<std::vector<uint8_t>> seeds{body};
  seeds.emplace_back(body.begin(), body.begin() + std::ptrdiff_t(body.size() / 2));
  return seeds;
}
