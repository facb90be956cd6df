// The bounded SVG reader: the bytes of a whole SVG file into an SvgScene, or one failure
// sentence. Nothing is fetched from the network: style sheets from elsewhere resolve to
// nothing, and a linked image or the element of another SVG file that a `use` shows is read
// only from a local regular file (a relative reference resolves against the SVG's folder),
// never from a URL; an SVG picture's own links are not followed.
// Every count, size, depth and budget a file can drive is checked before the work it asks
// for, and the texts say which limit was hit.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "io/svg/svg_scene.h"

namespace quoril {

inline constexpr std::uint64_t kSvgFileBytesMax = 64ull << 20;
inline constexpr std::uint64_t kSvgElementsMax = 1'000'000;         // elements, `use` copies included
inline constexpr std::uint32_t kSvgNestingMax = 128;                // levels of groups in the result
inline constexpr std::uint32_t kSvgSourceDepthMax = 1024;           // element nesting in the file
inline constexpr std::size_t kSvgStackBudget = std::size_t{6} << 20;  // stack bytes one read may take
inline constexpr std::uint64_t kSvgPathCommandsMax = 10'000'000;    // path commands in the whole file
inline constexpr std::uint64_t kSvgImageBudget = 536'870'912;       // bytes of decoded images
inline constexpr std::uint32_t kSvgImageEdgeMax = 16'384;
inline constexpr std::uint32_t kSvgReferenceDepthMax = 32;          // references followed inside references
inline constexpr std::size_t kSvgCssValueBytesMax = 65'536;        // a style value after var() is substituted
inline constexpr std::size_t kSvgCustomPropertyBytesMax = 16 << 20;  // custom property values held for one file
inline constexpr std::uint32_t kSvgImageNestingMax = 4;             // SVG images inside SVG images
inline constexpr std::uint32_t kSvgLinkedFilesMax = 16;             // other SVG files `use` shows elements of
inline constexpr std::size_t kSvgTextLanguagesMax = 1024;          // languages text names for its letter forms
inline constexpr std::uint64_t kSvgCssSheetBytesMax = 1 << 20;       // a file's style sheets, imported ones included
inline constexpr std::uint32_t kSvgCssImportsMax = 16;              // style sheets @import reads for one file
inline constexpr std::uint32_t kSvgCssImportDepthMax = 4;           // imports inside imported sheets
inline constexpr std::uint64_t kSvgCssSelectorTestsMax = 200'000'000;  // selector tests for the whole file
inline constexpr std::uint64_t kSvgPixelWorkMax = 1'000'000'000;    // pixels drawn and filtered, each pass
inline constexpr std::uint64_t kSvgFilterMemoryMax = 1536ull << 20;  // a filter's working pictures

// Whether a solid stroke under uneven scale or skew comes in as the filled outline the file
// draws (Yes, the default), or as an editable stroke of one width drawn approximately (No).
enum class SvgOutlineStrokes : std::uint8_t { No, Yes };

// Whether layer groups nested in layer groups come in as folders of layers (Keep: the
// scene's folders name them), or each outermost layer group as one layer (Merge).
enum class SvgLayerFolders : std::uint8_t { Merge, Keep };

// `folder` is the SVG's own folder, which relative links resolve against; empty, no linked
// file is read.
std::expected<SvgScene, std::string> read_svg_scene(std::span<const std::uint8_t> bytes,
                                                    SvgOutlineStrokes outline = SvgOutlineStrokes::Yes,
                                                    const std::filesystem::path& folder = {},
                                                    SvgLayerFolders folders = SvgLayerFolders::Merge);

// The file at `path` read whole within the 64 MiB cap, then read_svg_scene; the texts of
// the bounded read ("the file is larger than the 64 MB SVG import cap", "could not read the
// file: {}") on failure.
std::expected<SvgScene, std::string> read_svg_file_scene(const std::string& path,
                                                         SvgOutlineStrokes outline = SvgOutlineStrokes::Yes,
                                                         SvgLayerFolders folders = SvgLayerFolders::Merge);

}  // namespace quoril
