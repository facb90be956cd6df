/*
 * Stores a font atlas baked by Dear ImGui on disk and restores it later, so that rasterizing is
 * skipped when nothing that shapes the result has changed. build_atlas_through_cache drives it: it
 * derives a key from the atlas's inputs, names a file by the key's digest, and tries to read that
 * file. On a miss it builds the atlas, writes it and prunes the folder. Writer and Reader carry
 * the same fields in the same order, so write_baked_atlas and read_baked_atlas must change
 * together. The folder setting is shared by the process behind a mutex.
 */
#include "ui/gui/atlas_disk_cache.h"

#include <dlfcn.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>
#include <imgui_freetype.h>
#include <link.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/bytes_digest.h"
#include "files/bounded_read.h"
#include "files/staged_write.h"

namespace quoril {

namespace {

namespace fs = std::filesystem;

// The key begins with this text, so changing it turns every stored file into a miss. That is
// needed whenever the order or type of the written fields changes.
constexpr std::string_view kMagic = "quoril baked atlas 1\n";
// The whole atlas of a Japanese interface at twice the zoom is some tens of megabytes.
constexpr std::uint64_t kMaxFileBytes = 512ull << 20;
// Bounds each edge before the two are multiplied: the product is at most 32768 × 32768 = 2^30, far
// from overflowing a 64-bit size.
constexpr int kMaxTextureEdge = 32768;

// A face's bytes in the key are their digest: megabytes of a CJK face take a millisecond.
std::uint64_t bytes_hash(std::span<const std::uint8_t> bytes) {
  BytesDigest d;
  d.bytes(bytes.data(), bytes.size());
  return d.digest();
}

// ---- writing and reading the plain values of the file ----------------------------------------

struct Writer {
  std::vector<std::uint8_t> out;
  template <class T>
  void put(const T& value) {
    // The object's memory goes out as it is, in this machine's layout. The assertion does not stop
    // pointers, which mean nothing to a later run, so callers null them or write an index instead.
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
  }
  // The 8-byte length in front lets Reader find the end, and keeps neighbouring fields of the key
  // apart: "ab" then "c" differs from "a" then "bc".
  void put_bytes(const void* data, std::size_t size) {
    put(static_cast<std::uint64_t>(size));
    const auto* p = static_cast<const std::uint8_t*>(data);
    // Empty input may come with a null pointer, as a config without glyph ranges does, so nothing
    // is computed from it.
    if (size) out.insert(out.end(), p, p + size);
  }
  template <class T>
  void put_vector(const ImVector<T>& v) {
    put_bytes(v.Data, sizeof(T) * static_cast<std::size_t>(v.Size));
  }
};

// Consumes the bytes from the front. The first failure clears `ok` for good, and later reads then
// give zeros or empty spans, so a caller can read several fields and check once.
struct Reader {
  std::span<const std::uint8_t> in;
  bool ok = true;
  template <class T>
  T get() {
    static_assert(std::is_trivially_copyable_v<T>);
    T value{};
    if (!ok || in.size() < sizeof(T)) {
      ok = false;
      return value;
    }
    std::memcpy(&value, in.data(), sizeof(T));
    in = in.subspan(sizeof(T));
    return value;
  }
  std::span<const std::uint8_t> get_bytes() {
    const auto size = get<std::uint64_t>();
    // The length comes from the file, so it is compared with what is left before the span is cut.
    if (!ok || size > in.size()) {
      ok = false;
      return {};
    }
    const auto bytes = in.first(size);
    in = in.subspan(size);
    return bytes;
  }
  // A table of whole elements, at most `max` of them.
  template <class T>
  bool get_vector(ImVector<T>& v, std::size_t max) {
    const auto bytes = get_bytes();
    // For a table of 4-byte floats, 10 bytes are refused as a broken element, and the limit on the
    // count is applied before v is resized.
    if (!ok || bytes.size() % sizeof(T) != 0 || bytes.size() / sizeof(T) > max) return ok = false;
    v.resize(static_cast<int>(bytes.size() / sizeof(T)));
    if (!bytes.empty()) std::memcpy(v.Data, bytes.data(), bytes.size());
    return true;
  }
};

// The FreeType library the bake runs in (a system update may hint differently): its file, size
// and time. None when it cannot be told, and then nothing is kept or read.
std::optional<std::string> freetype_identity() {
  // Loaded by its first call, as the bake would.
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return std::nullopt;
  FT_Done_FreeType(library);
  // RTLD_NOLOAD loads nothing: it gives a handle only if this library is already in the process,
  // so the identity describes the copy in use. The handle still counts as a reference and is
  // closed below.
  void* handle = ::dlopen("libfreetype.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!handle) return std::nullopt;
  link_map* map = nullptr;
  struct stat st {};
  const bool known = ::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name &&
                     ::stat(map->l_name, &st) == 0;
  std::optional<std::string> identity;
  // Copied into a string before dlclose, because l_name belongs to the loader's entry for the
  // library.
  if (known) identity = fmt::format("{} {} {}.{}", map->l_name, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  ::dlclose(handle);
  return identity;
}

// Fonts are stored by position because their addresses differ from run to run; -1 stands for null
// or a font that is not in the list.
int index_of(const ImVector<ImFont*>& fonts, const ImFont* font) {
  for (int i = 0; i < fonts.Size; ++i)
    if (fonts[i] == font) return i;
  return -1;
}

// Everything a font's outputs hold, read whole before any of it reaches the atlas.
struct FontOutputs {
  float font_size = 0, scale = 1, ascent = 0, descent = 0, fallback_advance = 0;
  // The glyph and config indices stand in for the pointers ImFont holds, with -1 for none.
  int metrics_total_surface = 0, fallback_glyph = -1, config_index = -1;
  short config_count = 0;
  ImWchar fallback_char = 0, ellipsis_char = 0, dot_char = 0;
  bool dirty_lookup_tables = false;
  std::uint8_t used_pages[sizeof(ImFont::Used4kPagesMap)]{};
  ImVector<ImFontGlyph> glyphs;
  ImVector<float> index_advance;
  ImVector<ImWchar> index_lookup;
};

// The rectangle is stored with a null Font; `font` is the index from which the pointer is
// restored.
struct RectOutput {
  ImFontAtlasCustomRect rect;
  int font = -1;
};

}  // namespace

// Only absolute paths are taken from the environment: a relative XDG_CACHE_HOME falls through to
// HOME. With neither usable the path is empty, which build_atlas_through_cache takes as no cache.
fs::path font_atlas_cache_folder() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') return fs::path(xdg) / "quoril/font-atlas";
  if (const char* home = std::getenv("HOME"); home && *home == '/') return fs::path(home) / ".cache/quoril/font-atlas";
  return {};
}

namespace {

struct KeptFolder {
  std::mutex mutex;
  fs::path folder;
};

// A function-local static is created on first use, and the language makes that creation
// thread-safe; the mutex guards the path afterwards.
KeptFolder& kept_folder() {
  static KeptFolder kept;
  return kept;
}

}  // namespace

void keep_baked_atlases_in(fs::path folder) {
  KeptFolder& kept = kept_folder();
  std::lock_guard lock(kept.mutex);
  kept.folder = std::move(folder);
}

// Returns a copy made under the lock, so the caller's path is unaffected by a later
// keep_baked_atlases_in. It is empty until a folder has been set.
fs::path baked_atlas_folder() {
  KeptFolder& kept = kept_folder();
  std::lock_guard lock(kept.mutex);
  return kept.folder;
}

// Serializes the inputs of the bake into one byte string, to be called on an atlas whose fonts and
// configs are already in place. An input that alters the pixels or metrics has to be added here,
// or a stale file would match. An empty result means that no key could be made.
std::string baked_atlas_key(const ImFontAtlas& atlas) {
  const std::optional<std::string> freetype = freetype_identity();
  if (!freetype) return {};
  Writer w;
  w.out.assign(kMagic.begin(), kMagic.end());
  w.put_bytes(freetype->data(), freetype->size());
  // FreeType reads this variable to set up its drivers, so it can change the rendering. Unset and
  // empty give the same key.
  const char* properties = std::getenv("FREETYPE_PROPERTIES");
  w.put_bytes(properties ? properties : "", properties ? std::strlen(properties) : 0);
  w.put(IMGUI_VERSION_NUM);
  // The tables are stored as raw memory, so a build with another glyph layout or character width
  // must get another key.
  w.put(sizeof(ImFontGlyph));
  w.put(sizeof(ImWchar));
  w.put(sizeof(ImFont::Used4kPagesMap));
  w.put(atlas.Flags);
  w.put(atlas.TexDesiredWidth);
  w.put(atlas.TexGlyphPadding);
  w.put(atlas.FontBuilderFlags);
  // Only whether the FreeType builder is selected is stored, since the builder's address would
  // vary between runs.
  w.put(atlas.FontBuilderIO == ImGuiFreeType::GetBuilderForFreeType());
  w.put(atlas.Fonts.Size);
  w.put(atlas.CustomRects.Size);
  // Each size of a face is its own font over the same bytes: each face is digested once.
  struct Digested {
    const void* data;
    std::size_t size;
    std::uint64_t digest;
  };
  std::vector<Digested> digested;
  for (const ImFontConfig& c : atlas.ConfigData) {
    const std::span<const std::uint8_t> face(static_cast<const std::uint8_t*>(c.FontData),
                                             static_cast<std::size_t>(std::max(c.FontDataSize, 0)));
    w.put(face.size());
    auto seen = std::find_if(digested.begin(), digested.end(),
                             [&](const Digested& d) { return d.data == face.data() && d.size == face.size(); });
    // Inserting may move the vector's storage, so `seen` takes the iterator that insert returns.
    if (seen == digested.end()) seen = digested.insert(digested.end(), {face.data(), face.size(), bytes_hash(face)});
    w.put(seen->digest);
    w.put(c.FontNo);
    w.put(c.SizePixels);
    w.put(c.OversampleH);
    w.put(c.OversampleV);
    w.put(c.PixelSnapH);
    w.put(c.GlyphExtraSpacing);
    w.put(c.GlyphOffset);
    w.put(c.GlyphMinAdvanceX);
    w.put(c.GlyphMaxAdvanceX);
    w.put(c.MergeMode);
    w.put(c.FontBuilderFlags);
    w.put(c.RasterizerMultiply);
    w.put(c.EllipsisChar);
    w.put(c.Name);
    w.put(index_of(atlas.Fonts, c.DstFont));
    // Ranges are pairs ended by a zero: {0x20, 0xFF, 0} counts 2 values, and the terminator is
    // left out. Null ranges are written with length 0.
    std::size_t ranges = 0;
    if (c.GlyphRanges)
      while (c.GlyphRanges[ranges]) ++ranges;
    w.put_bytes(c.GlyphRanges, ranges * sizeof(ImWchar));
  }
  return std::string(w.out.begin(), w.out.end());
}

bool write_baked_atlas(const ImFontAtlas& atlas, const std::string& key, const fs::path& file) {
  // Only an atlas baked in the toolkit's one-channel form; a coloured one bakes every time.
  if (!atlas.TexReady || !atlas.TexPixelsAlpha8 || atlas.TexPixelsRGBA32 || atlas.TexWidth <= 0 ||
      atlas.TexHeight <= 0)
    return false;
  Writer w;
  // The whole key leads the file, so a reader can reject a foreign file before it interprets
  // anything else.
  w.put_bytes(key.data(), key.size());
  w.put(atlas.TexWidth);
  w.put(atlas.TexHeight);
  w.put(atlas.TexUvScale);
  w.put(atlas.TexUvWhitePixel);
  w.put(atlas.TexUvLines);
  w.put(atlas.TexPixelsUseColors);
  w.put(atlas.PackIdMouseCursors);
  w.put(atlas.PackIdLines);
  w.put(atlas.CustomRects.Size);
  for (const ImFontAtlasCustomRect& r : atlas.CustomRects) {
    ImFontAtlasCustomRect plain = r;
    plain.Font = nullptr;
    w.put(plain);
    w.put(index_of(atlas.Fonts, r.Font));
  }
  w.put(atlas.Fonts.Size);
  for (const ImFont* f : atlas.Fonts) {
    w.put(f->FontSize);
    w.put(f->Scale);
    w.put(f->Ascent);
    w.put(f->Descent);
    w.put(f->FallbackAdvanceX);
    w.put(f->MetricsTotalSurface);
    // Pointers into the atlas's own arrays become offsets: a fallback glyph at Glyphs.Data + 5 is
    // written as 5, a null one as -1.
    w.put(f->FallbackGlyph ? static_cast<int>(f->FallbackGlyph - f->Glyphs.Data) : -1);
    w.put(f->ConfigData ? static_cast<int>(f->ConfigData - atlas.ConfigData.Data) : -1);
    w.put(f->ConfigDataCount);
    w.put(f->FallbackChar);
    w.put(f->EllipsisChar);
    w.put(f->DotChar);
    w.put(f->DirtyLookupTables);
    w.put(f->Used4kPagesMap);
    w.put_vector(f->Glyphs);
    w.put_vector(f->IndexAdvanceX);
    w.put_vector(f->IndexLookup);
  }
  w.put_bytes(atlas.TexPixelsAlpha8, static_cast<std::size_t>(atlas.TexWidth) * static_cast<std::size_t>(atlas.TexHeight));
  std::error_code ec;
  // A folder made here is the user's own; one that was there (whoever made it) keeps its rights.
  const bool made = fs::create_directories(file.parent_path(), ec);
  if (ec) return false;
  if (made) fs::permissions(file.parent_path(), fs::perms::owner_all, ec);
  return write_file_atomically(file, w.out).has_value();
}

// Works in two phases: everything is read and checked in local storage, then moved into the atlas.
// Each return of false comes before the first change, so the caller can still build the atlas
// normally. Only outputs are restored; Fonts and ConfigData must already be set up as they were
// for the key.
bool read_baked_atlas(ImFontAtlas& atlas, const std::string& key, const fs::path& file) {
  auto bytes = read_bounded_file(file, kMaxFileBytes);
  if (!bytes) return false;
  Reader r{*bytes};
  const auto stored_key = r.get_bytes();
  // The file name holds just a 64-bit digest, so the full key is compared; two keys that share a
  // digest end as a miss, not as the wrong atlas.
  if (!r.ok || std::string_view(reinterpret_cast<const char*>(stored_key.data()), stored_key.size()) != key) return false;
  const int width = r.get<int>(), height = r.get<int>();
  if (!r.ok || width <= 0 || height <= 0 || width > kMaxTextureEdge || height > kMaxTextureEdge) return false;
  const auto uv_scale = r.get<ImVec2>();
  const auto uv_white = r.get<ImVec2>();
  const auto uv_lines = r.get<std::array<ImVec4, IM_ARRAYSIZE(ImFontAtlas::TexUvLines)>>();
  // Read as a byte and compared, because a byte other than 0 or 1 copied into a bool would not be
  // a valid value.
  const bool use_colors = r.get<std::uint8_t>() != 0;
  const int pack_cursors = r.get<int>(), pack_lines = r.get<int>();
  const int rect_count = r.get<int>();
  // Each rectangle takes more than one byte, so a count above the bytes left cannot be true. This
  // stops a broken count from causing a huge allocation.
  if (!r.ok || rect_count < 0 || static_cast<std::size_t>(rect_count) > r.in.size()) return false;
  std::vector<RectOutput> rects(static_cast<std::size_t>(rect_count));
  for (RectOutput& out : rects) {
    out.rect = r.get<ImFontAtlasCustomRect>();
    out.font = r.get<int>();
    // A file that ends early gives zeros here and the loop runs on; the check of `r.ok` after the
    // font count then rejects it.
    if (out.font < -1 || out.font >= atlas.Fonts.Size) return false;
  }
  // The pointer shapes and the lines are drawn from the rectangles these name.
  if (pack_cursors < -1 || pack_cursors >= rect_count || pack_lines < -1 || pack_lines >= rect_count) return false;
  const int font_count = r.get<int>();
  if (!r.ok || font_count != atlas.Fonts.Size) return false;
  std::vector<FontOutputs> fonts(static_cast<std::size_t>(font_count));
  for (FontOutputs& f : fonts) {
    f.font_size = r.get<float>();
    f.scale = r.get<float>();
    f.ascent = r.get<float>();
    f.descent = r.get<float>();
    f.fallback_advance = r.get<float>();
    f.metrics_total_surface = r.get<int>();
    f.fallback_glyph = r.get<int>();
    f.config_index = r.get<int>();
    f.config_count = r.get<short>();
    f.fallback_char = r.get<ImWchar>();
    f.ellipsis_char = r.get<ImWchar>();
    f.dot_char = r.get<ImWchar>();
    f.dirty_lookup_tables = r.get<std::uint8_t>() != 0;
    const auto pages = r.get<std::array<ImU8, sizeof(ImFont::Used4kPagesMap)>>();
    std::memcpy(f.used_pages, pages.data(), sizeof f.used_pages);
    // With at most 0xFFFF glyphs the highest index is 0xFFFE, which leaves 0xFFFF free as the "no
    // glyph" mark of a 16-bit lookup.
    if (!r.get_vector(f.glyphs, 0xFFFF) || !r.get_vector(f.index_advance, IM_UNICODE_CODEPOINT_MAX + 1) ||
        !r.get_vector(f.index_lookup, IM_UNICODE_CODEPOINT_MAX + 1))
      return false;
    // These become pointers below, so they must land inside their arrays. With 3 configs, index 1
    // and count 2 pass (1 + 2 = 3), while index 2 and count 2 fail.
    if (f.fallback_glyph < -1 || f.fallback_glyph >= f.glyphs.Size || f.config_index < -1 ||
        f.config_index >= atlas.ConfigData.Size || f.config_count < 0 ||
        f.config_index + f.config_count > atlas.ConfigData.Size)
      return false;
    // Every glyph the lookup names is in the table.
    for (ImWchar g : f.index_lookup)
      if (g != static_cast<ImWchar>(-1) && g >= f.glyphs.Size) return false;
  }
  const auto pixels = r.get_bytes();
  // The pixels are the last field, one byte each, so leftover bytes mean that the file does not
  // have the expected layout.
  if (!r.ok || !r.in.empty() || pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    return false;

  // All of it read: now into the atlas.
  auto* texture = static_cast<unsigned char*>(IM_ALLOC(pixels.size()));
  // Checked before the old texture is dropped, so a failed allocation leaves the atlas as it was.
  if (!texture) return false;
  std::memcpy(texture, pixels.data(), pixels.size());
  // Frees the old pixels, so it must come before the new pointer is stored. The atlas then owns
  // the new buffer and releases it with the toolkit's own allocator, which is why IM_ALLOC
  // supplied it.
  atlas.ClearTexData();
  atlas.TexPixelsAlpha8 = texture;
  atlas.TexWidth = width;
  atlas.TexHeight = height;
  atlas.TexUvScale = uv_scale;
  atlas.TexUvWhitePixel = uv_white;
  std::memcpy(atlas.TexUvLines, uv_lines.data(), sizeof atlas.TexUvLines);
  atlas.TexPixelsUseColors = use_colors;
  atlas.PackIdMouseCursors = pack_cursors;
  atlas.PackIdLines = pack_lines;
  atlas.CustomRects.resize(rect_count);
  for (int i = 0; i < rect_count; ++i) {
    atlas.CustomRects[i] = rects[static_cast<std::size_t>(i)].rect;
    const int font = rects[static_cast<std::size_t>(i)].font;
    atlas.CustomRects[i].Font = font >= 0 ? atlas.Fonts[font] : nullptr;
  }
  for (int i = 0; i < font_count; ++i) {
    FontOutputs& in = fonts[static_cast<std::size_t>(i)];
    ImFont* f = atlas.Fonts[i];
    // Resets the font's outputs, so it has to run before the stored values are assigned.
    f->ClearOutputData();
    f->FontSize = in.font_size;
    f->Scale = in.scale;
    f->Ascent = in.ascent;
    f->Descent = in.descent;
    f->FallbackAdvanceX = in.fallback_advance;
    f->MetricsTotalSurface = in.metrics_total_surface;
    f->ContainerAtlas = &atlas;
    f->ConfigData = in.config_index >= 0 ? &atlas.ConfigData[in.config_index] : nullptr;
    f->ConfigDataCount = in.config_count;
    f->FallbackChar = in.fallback_char;
    f->EllipsisChar = in.ellipsis_char;
    f->DotChar = in.dot_char;
    f->DirtyLookupTables = in.dirty_lookup_tables;
    std::memcpy(f->Used4kPagesMap, in.used_pages, sizeof f->Used4kPagesMap);
    // Swapping hands over the tables read above without copying them.
    f->Glyphs.swap(in.glyphs);
    f->IndexAdvanceX.swap(in.index_advance);
    f->IndexLookup.swap(in.index_lookup);
    // Must follow the swap: the pointer has to refer to the table the font now owns.
    f->FallbackGlyph = in.fallback_glyph >= 0 ? &f->Glyphs[in.fallback_glyph] : nullptr;
  }
  // Set last, once the texture, the rectangles and the fonts all agree.
  atlas.TexReady = true;
  return true;
}

namespace {

// The folder keeps the atlases of the last few zooms, languages and font sets used: one written
// anew pushes out the least recently used (a read marks its file used).
constexpr std::size_t kKeptAtlasFiles = 8;

// Sorts the .atlas files newest first and removes those from index 8 on: of 10 files, the two
// oldest go. Files with another extension are neither counted nor removed.
void keep_recent_files(const fs::path& folder) {
  std::vector<std::pair<fs::file_time_type, fs::path>> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".atlas") continue;
    // A separate error code, so one file whose time cannot be read is skipped without ending the
    // walk through the folder.
    std::error_code time_error;
    const auto time = fs::last_write_time(it->path(), time_error);
    if (!time_error) files.emplace_back(time, it->path());
  }
  if (files.size() <= kKeptAtlasFiles) return;
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = kKeptAtlasFiles; i < files.size(); ++i) fs::remove(files[i].second, ec);
}

}  // namespace

// Returns true only when the atlas came from a file. False says that Build was called, not that it
// failed; a caller that needs to know must look at the atlas.
bool build_atlas_through_cache(ImFontAtlas& atlas, const fs::path& folder) {
  if (folder.empty()) {
    atlas.Build();
    return false;
  }
  // Taken before the build, so the file is looked up and written under the same key.
  const std::string key = baked_atlas_key(atlas);
  if (key.empty()) {
    atlas.Build();
    return false;
  }
  const fs::path file = folder / fmt::format("{:016x}.atlas", bytes_hash({reinterpret_cast<const std::uint8_t*>(key.data()), key.size()}));
  if (read_baked_atlas(atlas, key, file)) {
    std::error_code ec;
    // Moves the file to the front of the order that keep_recent_files sorts by. If the time cannot
    // be set, the atlas just read is still used.
    fs::last_write_time(file, fs::file_time_type::clock::now(), ec);
    return true;
  }
  // The folder gains a file only after a successful write, so this is the one place where it is
  // pruned. A failed write costs nothing but another bake next time.
  if (atlas.Build() && write_baked_atlas(atlas, key, file)) keep_recent_files(folder);
  return false;
}

}  // namespace quoril
