// The texts a frame of the toolkit drew, read back from its draw data: each glyph quad is
// matched to its glyph in the font atlas by its texture coordinates, and glyphs that follow
// one another on a line make one text. It sees what a user sees (tooltips, labels, menu
// entries, the painter's texts), whichever helper drew them. Glyphs the font lacks read as
// its fallback character; spaces draw nothing and split texts.
#pragma once

#include <imgui.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quoril::test {

class DrawnTextReader {
 public:
  // The fonts of the current context's atlas; made after the atlas is built.
  DrawnTextReader() {
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
      for (const ImFontGlyph& g : font->Glyphs)
        if (g.Visible) glyphs_.try_emplace(key(g.U0, g.V0, g.U1, g.V1), Glyph{g.Codepoint < 0x80 ? char(g.Codepoint) : '\x01', g.X0, g.Y0, g.AdvanceX});
  }

  // The texts of the draw data of the last ImGui::Render(), in the order drawn; glyphs
  // other than ASCII read as '\x01'.
  std::vector<std::string> read(const ImDrawData* data) const {
    std::vector<std::string> out;
    if (data == nullptr) return out;
    for (int l = 0; l < data->CmdListsCount; ++l) {
      const ImDrawList* list = data->CmdLists[l];
      std::string text;
      float pen_end = 0, line_y = 0;
      const auto flush = [&] {
        if (!text.empty()) out.push_back(std::move(text));
        text.clear();
      };
      const ImDrawIdx* idx = list->IdxBuffer.Data;
      const ImDrawVert* v = list->VtxBuffer.Data;
      // A glyph is a quad of six indices over four vertices, its top left first, bottom
      // right third.
      for (int i = 0; i + 5 < list->IdxBuffer.Size; i += 6) {
        const ImDrawVert& a = v[idx[i]];
        const ImDrawVert& c = v[idx[i + 2]];
        const auto it = glyphs_.find(key(a.uv.x, a.uv.y, c.uv.x, c.uv.y));
        if (it == glyphs_.end()) {
          flush();
          continue;
        }
        const Glyph& g = it->second;
        const float pen = a.pos.x - g.x0, y = a.pos.y - g.y0;
        // The glyph goes on the text when it starts where the last one's advance ended on the
        // same line: a space, a new line or another item starts another text.
        if (!text.empty() && (std::fabs(y - line_y) > 0.5f || std::fabs(pen - pen_end) > 0.5f)) flush();
        text += g.ch;
        pen_end = pen + g.advance;
        line_y = y;
      }
      flush();
    }
    return out;
  }

 private:
  struct Glyph {
    char ch;
    float x0, y0, advance;
  };
  static std::pair<std::uint64_t, std::uint64_t> key(float u0, float v0, float u1, float v1) {
    const auto q = [](float f) { return static_cast<std::uint64_t>(std::lround(f * 65536.0f)) & 0xFFFFFFFFu; };
    return {q(u0) << 32 | q(v0), q(u1) << 32 | q(v1)};
  }
  struct KeyHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& k) const {
      return std::size_t(k.first * 0x9E3779B97F4A7C15ull ^ k.second);
    }
  };
  // Looked up for every quad of every frame a walk reads: by hash.
  std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, Glyph, KeyHash> glyphs_;
};

}  // namespace quoril::test
