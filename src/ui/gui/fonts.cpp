#include "ui/gui/fonts.h"

#include <fontconfig/fontconfig.h>
#include <imgui.h>
#include <imgui_freetype.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "files/bounded_read.h"
#include "ui/commands/localisation.h"
#include "ui/gui/atlas_disk_cache.h"
#include "ui/gui/icons.h"

namespace quoril {

namespace {

struct SemiboldSource {
  std::string file;  // a path, or a file name under WINDIR's Fonts folder
  std::optional<float> weight;
};

struct Candidate {
  std::string regular;
  std::vector<SemiboldSource> semibold;
  bool under_windir = false;
};

std::vector<Candidate> ui_face_candidates(const std::optional<std::string>& windir) {
  std::vector<Candidate> out;
  if (windir) {
    const std::string fonts = *windir + "/Fonts/";
    out.push_back({fonts + "segoeui.ttf", {{fonts + "seguisb.ttf", {}}, {fonts + "SegUIVar.ttf", 600.0f}}, true});
  }
  for (const char* f : {"/System/Library/Fonts/SFNS.ttf", "/System/Library/Fonts/SFNSText.ttf",
                        "/System/Library/Fonts/SFNSDisplay.ttf"})
    out.push_back({f, {{f, 600.0f}}, false});
  const std::pair<const char*, const char*> linux_faces[] = {
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
      {"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf"},
      {"/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
       "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"},
      {"/usr/share/fonts/TTF/DejaVuSans.ttf", "/usr/share/fonts/TTF/DejaVuSans-Bold.ttf"},
      {"/usr/share/fonts/truetype/freefont/FreeSans.ttf", "/usr/share/fonts/truetype/freefont/FreeSansBold.ttf"},
  };
  for (auto [regular, bold] : linux_faces) out.push_back({regular, {{bold, {}}}, false});
  return out;
}

std::vector<std::string> cjk_candidates(const std::optional<std::string>& windir) {
  std::vector<std::string> out;
  if (windir)
    for (const char* f : {"YuGothM.ttc", "meiryo.ttc", "msyh.ttc", "malgun.ttf"}) out.push_back(*windir + "/Fonts/" + f);
  for (const char* f : {"/System/Library/Fonts/ヒラギノ角ゴシック W3.ttc", "/System/Library/Fonts/Hiragino Sans GB.ttc",
                        "/System/Library/Fonts/AppleSDGothicNeo.ttc", "/System/Library/Fonts/PingFang.ttc",
                        "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                        "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc",
                        "/usr/share/fonts/truetype/noto/NotoSansCJK-Regular.ttc"})
    out.emplace_back(f);
  return out;
}

std::shared_ptr<const std::vector<std::uint8_t>> read_file(const FontEnvironment& env, const std::filesystem::path& p) {
  if (!env.read) return nullptr;
  auto bytes = env.read(p);
  if (!bytes || bytes->empty()) return nullptr;
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
}

void append_everywhere(FontDefinitions& defs, const std::string& name) {
  for (FontFamilyDef& f : defs.families) f.fonts.push_back(name);
}

// fontconfig's best match for a pattern, as a file and face index.
std::optional<DesktopFace> fontconfig_match(const char* pattern_text) {
  static FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return std::nullopt;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(pattern_text));
  if (!pattern) return std::nullopt;
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  std::optional<DesktopFace> out;
  if (match) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
      FcPatternGetInteger(match, FC_INDEX, 0, &index);
      out = DesktopFace{reinterpret_cast<const char*>(file), static_cast<std::uint32_t>(index < 0 ? 0 : index)};
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return out;
}

bool is_truetype_like(const std::filesystem::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".ttf" || ext == ".otf" || ext == ".ttc" || ext == ".otc" || ext == ".TTF" || ext == ".OTF";
}

}  // namespace

const FontData* FontDefinitions::find_data(std::string_view name) const {
  for (const FontData& d : data)
    if (d.name == name) return &d;
  return nullptr;
}

const FontFamilyDef* FontDefinitions::find_family(std::string_view name) const {
  for (const FontFamilyDef& f : families)
    if (f.name == name) return &f;
  return nullptr;
}

FontFamilyDef* FontDefinitions::find_family(std::string_view name) {
  for (FontFamilyDef& f : families)
    if (f.name == name) return &f;
  return nullptr;
}

FontEnvironment system_font_environment() {
  FontEnvironment env;
  if (const char* w = std::getenv("WINDIR"); w && *w) env.windir = w;
  env.read = [](const std::filesystem::path& p) -> std::optional<std::vector<std::uint8_t>> {
    // Font files are read whole; a larger one is treated as unreadable.
    auto bytes = read_bounded_file(p, kCommonReadLimit);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  };
  // The desktop's own choice comes first: fontconfig names the face the user's desktop
  // shows for "sans-serif" (and its semibold, and its Japanese face).
  auto only_font_files = [](std::optional<DesktopFace> f) -> std::optional<DesktopFace> {
    if (f && !is_truetype_like(f->file)) return std::nullopt;
    return f;
  };
  env.desktop_regular = [=] { return only_font_files(fontconfig_match("sans-serif:weight=80")); };
  env.desktop_semibold = [=] { return only_font_files(fontconfig_match("sans-serif:weight=180")); };
  env.desktop_cjk = [=] { return only_font_files(fontconfig_match("sans-serif:lang=ja")); };
  return env;
}

FontDefinitions setup_ui_fonts(const FontEnvironment& env) {
  FontDefinitions defs;
  // 1. The toolkit's own font and its two standard families.
  FontData builtin;
  builtin.name = kFontToolkitDefault;
  builtin.builtin = true;
  defs.data.push_back(builtin);
  defs.families.push_back({kFamilyProportional, {kFontToolkitDefault}});
  defs.families.push_back({kFamilyMonospace, {kFontToolkitDefault}});

  // 2. The icon font, second in the proportional family.
  FontData icons;
  icons.name = kFontPhosphor;
  icons.embedded = phosphor_font_data();
  defs.data.push_back(icons);
  auto& proportional = defs.find_family(kFamilyProportional)->fonts;
  proportional.insert(proportional.begin() + 1, kFontPhosphor);

  // 3. The UI typeface: the desktop's, else the first fixed candidate whose regular file reads.
  std::shared_ptr<const std::vector<std::uint8_t>> regular, semibold;
  FontData regular_data, semibold_data;
  if (env.desktop_regular) {
    if (auto face = env.desktop_regular(); face && (regular = read_file(env, face->file))) {
      regular_data.face_index = face->face_index;
      regular_data.source = face->file;
      if (env.desktop_semibold) {
        if (auto sb = env.desktop_semibold(); sb && !(sb->file == face->file && sb->face_index == face->face_index) &&
                                              (semibold = read_file(env, sb->file))) {
          semibold_data.face_index = sb->face_index;
          semibold_data.source = sb->file;
        }
      }
    }
  }
  if (!regular) {
    for (const Candidate& c : ui_face_candidates(env.windir)) {
      regular = read_file(env, c.regular);
      if (!regular) continue;
      regular_data.source = c.regular;
      for (const SemiboldSource& s : c.semibold) {
        if (s.file == c.regular) {
          semibold = regular;  // the same (variable) file at another weight
        } else {
          semibold = read_file(env, s.file);
        }
        if (semibold) {
          semibold_data.source = s.file;
          semibold_data.weight_axis = s.weight;
          break;
        }
      }
      break;
    }
  }

  if (regular) {
    // 4. The UI face first; "semibold" is its semibold face in front of that list.
    regular_data.name = kFontSystemUi;
    regular_data.bytes = regular;
    defs.data.push_back(regular_data);
    auto& prop = defs.find_family(kFamilyProportional)->fonts;
    prop.insert(prop.begin(), kFontSystemUi);
    FontFamilyDef sb{kFamilySemibold, prop};
    if (semibold) {
      semibold_data.name = kFontSystemUiSemibold;
      semibold_data.bytes = semibold;
      defs.data.push_back(semibold_data);
      sb.fonts.insert(sb.fonts.begin(), kFontSystemUiSemibold);
    }
    defs.families.push_back(std::move(sb));
  } else {
    // 5. Nothing readable: "semibold" is the proportional family as it stands.
    defs.families.push_back({kFamilySemibold, defs.find_family(kFamilyProportional)->fonts});
  }

  // 6. The CJK face, last in every family.
  std::shared_ptr<const std::vector<std::uint8_t>> cjk;
  FontData cjk_data;
  if (env.desktop_cjk) {
    if (auto face = env.desktop_cjk(); face && (cjk = read_file(env, face->file))) {
      cjk_data.source = face->file;
      cjk_data.face_index = face->face_index;
    }
  }
  if (!cjk) {
    for (const std::string& f : cjk_candidates(env.windir)) {
      if ((cjk = read_file(env, f))) {
        cjk_data.source = f;
        break;
      }
    }
  }
  if (cjk) {
    cjk_data.name = kFontSystemCjk;
    cjk_data.bytes = cjk;
    defs.data.push_back(cjk_data);
    append_everywhere(defs, kFontSystemCjk);
  }
  return defs;
}

// ---- the atlas ------------------------------------------------------------------------------

namespace {

constexpr float kProportionalSizes[] = {9.0f, 11.0f, 12.5f, 13.0f, 15.0f, 17.0f, 20.0f};
constexpr float kSemiboldSizes[] = {12.5f, 15.0f, 17.0f};
constexpr float kMonospaceSizes[] = {12.5f};

// Latin with the extended letters of the interface languages and of the names people give
// their files and layers in other European languages (Latin Extended-B, Greek, Cyrillic: a
// layer named in Russian in a PSD reads as itself, not as question marks), general
// punctuation (the ellipsis, dashes), arrows and a few symbols.
const ImWchar kTextRanges[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0x0180, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F,
                               0x2000, 0x206F, 0x2190, 0x21FF, 0x2200, 0x22FF, 0x2300, 0x23FF, 0x25A0, 0x25FF,
                               0x2700, 0x27BF, 0};
const ImWchar kLatinRanges[] = {0x0020, 0x00FF, 0x2000, 0x206F, 0};
// The CJK characters of the language names the Language menu lists in their own script.
const ImWchar kLanguageNameCjkRanges[] = {0x65E5, 0x65E5, 0x672C, 0x672C, 0x8A9E, 0x8A9E, 0};
// The characters of the Japanese interface texts, for the sizes that bake no whole Japanese
// range (headings and notes drawn between the main sizes): a few hundred glyphs instead of
// several thousand at every size.
const ImWchar* japanese_interface_ranges() {
  static const ImVector<ImWchar> ranges = [] {
    ImFontGlyphRangesBuilder builder;
    const std::string_view block = locale_block("ja");
    builder.AddText(block.data(), block.data() + block.size());
    ImVector<ImWchar> out;
    builder.BuildRanges(&out);
    return out;
  }();
  return ranges.Data;
}
// The whole icon font at body size (for panels that pick icons freely), and at the other
// sizes only the icons the interface itself draws, which keeps the atlas and start-up small.
const ImWchar kIconRanges[] = {0xE000, 0xEEFF, 0};
const ImWchar* used_icon_ranges() {
  static const std::vector<ImWchar> ranges = [] {
    std::vector<ImWchar> r;
    for (char32_t cp : kUsedIcons) {
      r.push_back(static_cast<ImWchar>(cp));
      r.push_back(static_cast<ImWchar>(cp));
    }
    r.push_back(0);
    return r;
  }();
  return ranges.data();
}

// The characters the interface's own texts use in `language` (English fills in what a
// translation lacks), printable ASCII and Latin-1 for names typed or read from files, and the
// general punctuation (the ellipsis the toolkit closes clipped labels with, dashes, bullets).
ImVector<ImWchar> interface_text_ranges(std::string_view language) {
  ImFontGlyphRangesBuilder builder;
  builder.AddRanges(kLatinRanges);
  for (const std::string_view code : {std::string_view("en-US"), language}) {
    const std::string_view block = locale_block(code);
    if (!block.empty()) builder.AddText(block.data(), block.data() + block.size());
  }
  ImVector<ImWchar> ranges;
  builder.BuildRanges(&ranges);
  return ranges;
}

// Adds a face the atlas reads in place without freeing: `cfg` says the atlas owns the bytes
// (else it copies them), and the entry it made is then marked as not owning them, so clearing
// the atlas leaves them to the font definitions that hold them.
ImFont* add_font(ImFontAtlas& atlas, std::span<const std::uint8_t> bytes, const ImFontConfig& cfg, const ImWchar* ranges) {
  ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()),
                                            cfg.SizePixels, &cfg, ranges);
  if (!atlas.ConfigData.empty() && atlas.ConfigData.back().FontData == bytes.data())
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
  return font;
}

const char* family_name(FontFamily f) {
  switch (f) {
    case FontFamily::Proportional: return kFamilyProportional;
    case FontFamily::Semibold: return kFamilySemibold;
    case FontFamily::Monospace: return kFamilyMonospace;
  }
  return kFamilyProportional;
}

}  // namespace

std::span<const float> baked_sizes(FontFamily family) {
  switch (family) {
    case FontFamily::Proportional: return kProportionalSizes;
    case FontFamily::Semibold: return kSemiboldSizes;
    case FontFamily::Monospace: return kMonospaceSizes;
  }
  return kProportionalSizes;
}

ImFont* FontSet::font(FontFamily family, float size_pt) const {
  ImFont* best = nullptr;
  float best_distance = 0;
  for (const auto& [k, f] : fonts_) {
    if (k.first != family) continue;
    const float d = std::fabs(k.second / 10.0f - size_pt);
    if (!best || d < best_distance) {
      best = f;
      best_distance = d;
    }
  }
  if (!best && family != FontFamily::Proportional) return font(FontFamily::Proportional, size_pt);
  return best;
}

FontSet build_font_atlas(ImFontAtlas& atlas, const FontDefinitions& defs, const AtlasOptions& options) {
  atlas.Clear();
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas.FontBuilderFlags = 0;
  const float ppp = options.pixels_per_point > 0 && std::isfinite(options.pixels_per_point) ? options.pixels_per_point : 1.0f;
  FontSet set;
  // Read by the atlas until it is built.
  const ImVector<ImWchar> interface_ranges =
      options.interface_glyphs_only ? interface_text_ranges(options.interface_language) : ImVector<ImWchar>();
  for (FontFamily family : {FontFamily::Proportional, FontFamily::Semibold, FontFamily::Monospace}) {
    const FontFamilyDef* def = defs.find_family(family_name(family));
    if (!def) continue;
    for (float size : baked_sizes(family)) {
      const float size_px = size * ppp;
      ImFont* font = nullptr;
      for (const std::string& name : def->fonts) {
        const FontData* data = defs.find_data(name);
        if (!data) continue;
        const bool first = font == nullptr;
        const bool icons = name == kFontPhosphor;
        const bool cjk = name == kFontSystemCjk;
        const bool cjk_size = size == kTextBody || size == kTextSmall || size == kTextHeading;
        // Without the Japanese interface only the language's own name ("日本語" in the
        // Language menu) needs CJK glyphs: those three, at the menu sizes. With it, every
        // size draws the interface's own texts, and the main sizes also the user's.
        const bool cjk_names_only = cjk && !options.cjk_glyphs;
        if (cjk_names_only && !(cjk_size && size != kTextHeading)) continue;
        ImFontConfig cfg;
        cfg.MergeMode = !first;
        // Handed over as owned so the toolkit reads the bytes in place instead of copying the
        // whole file for every size (megabytes of copying per start); add_font() takes the
        // ownership back, the definitions keep the bytes alive.
        cfg.FontDataOwnedByAtlas = true;
        cfg.SizePixels = size_px;
        cfg.FontNo = static_cast<int>(data->face_index);
        cfg.OversampleH = 1;
        cfg.OversampleV = 1;
        cfg.PixelSnapH = true;
        if (icons) cfg.GlyphOffset = ImVec2(0, size_px * 0.1f);
        // A variable face asked for at weight 600 that the toolkit can only load at its
        // default instance: embolden it instead.
        if (data->weight_axis && *data->weight_axis >= 600.0f) cfg.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_Bold;
        if (data->builtin) {
          // The toolkit's bitmap font adds nothing a UI face lacks; it is the base only when
          // no UI face could be read.
          if (!first) continue;
          cfg.SizePixels = std::round(13.0f * ppp);
          font = atlas.AddFontDefault(&cfg);
          continue;
        }
        const std::span<const std::uint8_t> bytes =
            data->bytes ? std::span<const std::uint8_t>(*data->bytes) : data->embedded;
        if (bytes.empty()) continue;
        const bool whole = !options.interface_glyphs_only;
        const ImWchar* ranges = icons ? (size == kTextBody && whole ? kIconRanges : used_icon_ranges())
                               : cjk_names_only ? kLanguageNameCjkRanges
                               : cjk ? (cjk_size && whole ? atlas.GetGlyphRangesJapanese() : japanese_interface_ranges())
                               : whole ? kTextRanges
                                       : interface_ranges.Data;
        ImFont* added = add_font(atlas, bytes, cfg, ranges);
        if (first) font = added;
        // The common-use range lacks a few rarer characters the translations use; glyphs
        // already baked are not baked twice.
        if (cjk && cjk_size && options.cjk_glyphs && whole) {
          ImFontConfig rest = cfg;
          rest.MergeMode = true;
          add_font(atlas, bytes, rest, japanese_interface_ranges());
        }
      }
      if (font) set.add(family, size, font);
    }
  }
  build_atlas_through_cache(atlas, baked_atlas_folder());
  return set;
}

}  // namespace quoril
