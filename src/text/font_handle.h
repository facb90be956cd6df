// The library objects behind a LoadedFont, for the text engine's own sources only: the
// FreeType face (outlines, character maps, raw tables) and the shaper's face and font, both
// reading the bytes the handle owns. The shaper's font is scaled to font units, unhinted.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "text/font_registry.h"

namespace quoril {

struct FontFace::Handle {
  std::vector<std::uint8_t> bytes;
  FT_Face face = nullptr;
  hb_blob_t* hb_blob = nullptr;
  hb_face_t* hb_face = nullptr;
  hb_font_t* hb_font = nullptr;
  ~Handle();
};

// The process's FreeType library, held for one use: creating and freeing faces and rendering
// outlines share its state.
struct FreeTypeUse {
  FT_Library library = nullptr;
  std::unique_lock<std::mutex> lock;
};
FreeTypeUse use_freetype();

inline constexpr std::uint32_t font_tag(char a, char b, char c, char d) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d));
}

}  // namespace quoril
