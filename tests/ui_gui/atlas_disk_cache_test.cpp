#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ui/gui/atlas_disk_cache.h"
#include "ui/gui/fonts.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;

struct AtlasCacheFolder {
  fs::path path;
  AtlasCacheFolder() {
    std::string pattern = (fs::temp_directory_path() / "quoril-atlas-cache-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  // The process bakes without a cache folder again.
  ~AtlasCacheFolder() {
    keep_baked_atlases_in({});
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::vector<fs::path> files() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(path)) out.push_back(e.path());
    return out;
  }
};

std::vector<std::uint8_t> file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put_file_bytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int font_index(const ImFontAtlas& atlas, const ImFont* font) {
  for (int i = 0; i < atlas.Fonts.Size; ++i)
    if (atlas.Fonts[i] == font) return i;
  return -1;
}

template <class T>
bool same_table(const ImVector<T>& a, const ImVector<T>& b) {
  return a.Size == b.Size && (a.Size == 0 || std::memcmp(a.Data, b.Data, sizeof(T) * a.Size) == 0);
}

// Everything a frame reads from an atlas: the texture, the lines and white pixel, the custom
// rectangles (the pointer shapes) and each font's metrics, glyphs and lookup tables.
void expect_same_atlas(const ImFontAtlas& a, const ImFontAtlas& b) {
  ASSERT_TRUE(a.TexReady && b.TexReady);
  ASSERT_EQ(a.TexWidth, b.TexWidth);
  ASSERT_EQ(a.TexHeight, b.TexHeight);
  ASSERT_TRUE(a.TexPixelsAlpha8 && b.TexPixelsAlpha8);
  EXPECT_EQ(std::memcmp(a.TexPixelsAlpha8, b.TexPixelsAlpha8, std::size_t(a.TexWidth) * a.TexHeight), 0) << "pixels";
  EXPECT_EQ(std::memcmp(&a.TexUvScale, &b.TexUvScale, sizeof a.TexUvScale), 0);
  EXPECT_EQ(std::memcmp(&a.TexUvWhitePixel, &b.TexUvWhitePixel, sizeof a.TexUvWhitePixel), 0);
  EXPECT_EQ(std::memcmp(a.TexUvLines, b.TexUvLines, sizeof a.TexUvLines), 0);
  EXPECT_EQ(a.PackIdMouseCursors, b.PackIdMouseCursors);
  EXPECT_EQ(a.PackIdLines, b.PackIdLines);
  ASSERT_EQ(a.CustomRects.Size, b.CustomRects.Size);
  for (int i = 0; i < a.CustomRects.Size; ++i) {
    const ImFontAtlasCustomRect &x = a.CustomRects[i], &y = b.CustomRects[i];
    EXPECT_TRUE(x.X == y.X && x.Y == y.Y && x.Width == y.Width && x.Height == y.Height && x.GlyphID == y.GlyphID) << i;
    EXPECT_EQ(font_index(a, x.Font), font_index(b, y.Font)) << i;
  }
  ASSERT_EQ(a.Fonts.Size, b.Fonts.Size);
  for (int i = 0; i < a.Fonts.Size; ++i) {
    const ImFont &x = *a.Fonts[i], &y = *b.Fonts[i];
    EXPECT_TRUE(x.FontSize == y.FontSize && x.Scale == y.Scale && x.Ascent == y.Ascent && x.Descent == y.Descent &&
                x.FallbackAdvanceX == y.FallbackAdvanceX && x.MetricsTotalSurface == y.MetricsTotalSurface)
        << "font " << i;
    EXPECT_TRUE(x.FallbackChar == y.FallbackChar && x.EllipsisChar == y.EllipsisChar && x.DotChar == y.DotChar) << i;
    EXPECT_TRUE(same_table(x.Glyphs, y.Glyphs)) << "glyphs of font " << i;
    EXPECT_TRUE(same_table(x.IndexAdvanceX, y.IndexAdvanceX)) << i;
    EXPECT_TRUE(same_table(x.IndexLookup, y.IndexLookup)) << i;
    EXPECT_EQ(std::memcmp(x.Used4kPagesMap, y.Used4kPagesMap, sizeof x.Used4kPagesMap), 0) << i;
    ASSERT_TRUE(x.FallbackGlyph && y.FallbackGlyph);
    EXPECT_EQ(x.FallbackGlyph - x.Glyphs.Data, y.FallbackGlyph - y.Glyphs.Data) << i;
    EXPECT_EQ(x.ConfigData - a.ConfigData.Data, y.ConfigData - b.ConfigData.Data) << i;
    EXPECT_EQ(x.ConfigDataCount, y.ConfigDataCount) << i;
    EXPECT_EQ(y.ContainerAtlas, &b);
  }
}

// With the machine's own fonts, as the program bakes them at its start: the first atlas (the
// interface's glyphs) and the whole one.
TEST(AtlasDiskCache, AnAtlasReadBackIsTheBakedOneToTheByte) {
  const FontDefinitions defs = setup_ui_fonts();
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "the interface's glyphs" : "the whole atlas");
    AtlasCacheFolder cache;
    const AtlasOptions options{1.0f, false, first, "de-DE"};
    ImFontAtlas plain;
    const FontSet plain_set = build_font_atlas(plain, defs, options);
    keep_baked_atlases_in(cache.path);
    ImFontAtlas written;
    build_font_atlas(written, defs, options);
    expect_same_atlas(plain, written);
    ASSERT_EQ(cache.files().size(), 1u);
    ImFontAtlas read;
    const FontSet read_set = build_font_atlas(read, defs, options);
    expect_same_atlas(plain, read);
    // The faces the interface asks for are the same fonts of the atlas.
    for (FontFamily family : {FontFamily::Proportional, FontFamily::Semibold, FontFamily::Monospace})
      for (float size : baked_sizes(family))
        EXPECT_EQ(font_index(plain, plain_set.font(family, size)), font_index(read, read_set.font(family, size)));
    // It came from the file: a pixel changed there is the pixel drawn.
    const fs::path file = cache.files().front();
    std::vector<std::uint8_t> bytes = file_bytes(file);
    bytes.back() ^= 0x5A;
    put_file_bytes(file, bytes);
    ImFontAtlas changed;
    build_font_atlas(changed, defs, options);
    const std::size_t last = std::size_t(changed.TexWidth) * changed.TexHeight - 1;
    EXPECT_EQ(changed.TexPixelsAlpha8[last], plain.TexPixelsAlpha8[last] ^ 0x5A);
  }
}

// A file baked for other fonts or options, or not whole, is never drawn from: the atlas is
// baked and the file written anew.
TEST(AtlasDiskCache, AFileOfAnotherKeyOrNotWholeIsBakedAgain) {
  const FontDefinitions defs = setup_ui_fonts();
  AtlasCacheFolder cache;
  const AtlasOptions options{1.0f, false, true, "en-US"};
  ImFontAtlas plain;
  build_font_atlas(plain, defs, options);
  keep_baked_atlases_in(cache.path);
  {
    ImFontAtlas written;
    build_font_atlas(written, defs, options);
  }
  ASSERT_EQ(cache.files().size(), 1u);
  const fs::path file = cache.files().front();
  const std::vector<std::uint8_t> whole = file_bytes(file);

  // Another zoom, language or face is another file.
  for (const AtlasOptions& other : {AtlasOptions{1.5f, false, true, "en-US"}, AtlasOptions{1.0f, false, true, "ja"}}) {
    ImFontAtlas atlas;
    build_font_atlas(atlas, defs, other);
  }
  FontDefinitions changed_face = defs;
  for (FontData& d : changed_face.data)
    if (d.bytes && !d.bytes->empty()) {
      auto bytes = *d.bytes;
      bytes.push_back(0);  // past every table: the same glyphs, but another file
      d.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
      break;
    }
  {
    ImFontAtlas atlas;
    build_font_atlas(atlas, changed_face, options);
  }
  EXPECT_EQ(cache.files().size(), 4u);
  EXPECT_EQ(file_bytes(file), whole);

  // The file of this key, cut short, damaged in its tables or holding another key's atlas.
  std::vector<std::vector<std::uint8_t>> damaged;
  for (std::size_t cut : {std::size_t{0}, std::size_t{7}, whole.size() / 3, whole.size() / 2, whole.size() - 1})
    damaged.emplace_back(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
  std::vector<std::uint8_t> longer = whole;
  longer.push_back(0);
  damaged.push_back(longer);
  std::vector<std::uint8_t> other_key = whole;
  other_key[20] ^= 1;  // inside the stored key
  damaged.push_back(other_key);
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE(i);
    put_file_bytes(file, damaged[i]);
    ImFontAtlas atlas;
    build_font_atlas(atlas, defs, options);
    expect_same_atlas(plain, atlas);
    EXPECT_EQ(file_bytes(file), whole) << "written anew";
  }
}

// Every zoom, language and font set has a file: the folder keeps the ones used last, the
// atlas read at every start among them however many others were baked since.
TEST(AtlasDiskCache, TheFolderKeepsTheAtlasesUsedLast) {
  const FontDefinitions defs = setup_ui_fonts();
  AtlasCacheFolder cache;
  keep_baked_atlases_in(cache.path);
  const auto bake = [&](float zoom) {
    ImFontAtlas atlas;
    build_font_atlas(atlas, defs, {zoom, false, true, "en-US"});
  };
  bake(1.0f);
  ASSERT_EQ(cache.files().size(), 1u);
  const fs::path everyday = cache.files().front();
  // A file written anew is another file: the same one all along was never pushed out.
  const auto identity = [&] {
    struct stat st {};
    return ::stat(everyday.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const auto first = identity();
  for (int i = 1; i <= 12; ++i) {
    bake(1.0f + 0.125f * float(i));
    bake(1.0f);
    EXPECT_LE(cache.files().size(), 8u);
    EXPECT_EQ(identity(), first) << i;
  }
  EXPECT_EQ(cache.files().size(), 8u);
}

// The folder an atlas is written into keeps its rights when it was there (a shared one, such as
// the temporary folder, must stay open to others); one the writer makes is the user's alone.
TEST(AtlasDiskCache, AFolderThatWasThereKeepsItsRights) {
  AtlasCacheFolder cache;
  ImFontAtlas atlas;
  atlas.AddFontDefault();
  ASSERT_TRUE(atlas.Build());
  using fs::perms;
  const perms open = perms::owner_all | perms::group_read | perms::group_exec | perms::others_all | perms::sticky_bit;
  fs::permissions(cache.path, open);
  ASSERT_TRUE(write_baked_atlas(atlas, "key", cache.path / "there.atlas"));
  EXPECT_EQ(fs::status(cache.path).permissions(), open);
  ASSERT_TRUE(write_baked_atlas(atlas, "key", cache.path / "made" / "new.atlas"));
  EXPECT_EQ(fs::status(cache.path / "made").permissions(), perms::owner_all);
}

}  // namespace
}  // namespace quoril
