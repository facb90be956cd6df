// Draws the toolkit's output with OpenGL into a framebuffer whose row 0 is the top row (the
// frame texture's plain 8-bit view: the colours are written as they are, never encoded a
// second time), and keeps the interface's textures.
//
// Textures are made from straight RGBA pixels and owned by UiTexture handles. Dropping a
// handle only queues the texture: it is deleted after the next draw, so a frame that still
// refers to it draws correctly. Main thread, with the window's GL context current.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct ImDrawData;
struct ImFontAtlas;

namespace quoril {

class GuiRenderer;

class UiTexture {
 public:
  UiTexture() = default;
  ~UiTexture();
  UiTexture(UiTexture&& other) noexcept;
  UiTexture& operator=(UiTexture&& other) noexcept;
  UiTexture(const UiTexture&) = delete;
  UiTexture& operator=(const UiTexture&) = delete;

  // The toolkit's texture id (for images in widgets and painters).
  void* id() const;
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  explicit operator bool() const { return name_ != 0; }

  // Replaces the pixels (straight RGBA, width × height × 4 bytes); the size may change.
  void update(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);

 private:
  friend class GuiRenderer;
  std::shared_ptr<std::vector<std::uint32_t>> release_queue_;
  std::uint32_t name_ = 0;
  std::uint32_t width_ = 0, height_ = 0;
};

class GuiRenderer {
 public:
  GuiRenderer();
  ~GuiRenderer();
  GuiRenderer(const GuiRenderer&) = delete;
  GuiRenderer& operator=(const GuiRenderer&) = delete;

  // A texture from straight RGBA pixels (width × height × 4 bytes); linear filtering.
  UiTexture create_texture(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);

  // Uploads the atlas's pixels as this renderer's font texture and points the atlas at it.
  void upload_font_atlas(ImFontAtlas& atlas);
  // Points the atlas at this renderer's font texture, before a frame of this surface: an atlas
  // that other surfaces share names the texture of whichever uploaded or drew last.
  void use_font_atlas(ImFontAtlas& atlas) const;

  // Counts the uploads into the interface's textures (made, updated, the font atlas) of every
  // renderer: while it stays the same, the textures show what they showed. Main thread.
  static std::uint64_t texture_writes();
  // The texture (a draw command's id) is one the renderers made and still hold, so its pixels
  // change only with an upload texture_writes counts. Main thread.
  static bool made_here(void* id);
  // The texture is one made here whose pixels were written after texture_writes() was
  // `writes` (made, updated, or a font atlas uploaded into it). Main thread.
  static bool written_after(void* id, std::uint64_t writes);

  // Draws the output into the framebuffer (GL name; 0 is the window's own) of the given
  // pixel size, then deletes the textures released since the last draw. With `only`, just
  // inside those boxes (x, y, width, height; row 0 at the top): the rest keeps its pixels.
  void render(const ImDrawData& data, std::uint32_t framebuffer, std::uint32_t width_px, std::uint32_t height_px,
              const std::vector<std::array<std::uint32_t, 4>>* only = nullptr);

 private:
  bool ensure_objects();
  void release_queued();

  std::uint32_t program_ = 0, vao_ = 0, vbo_ = 0, ebo_ = 0;
  std::int32_t projection_location_ = -1;
  std::uint32_t font_texture_ = 0;
  std::shared_ptr<std::vector<std::uint32_t>> release_queue_ = std::make_shared<std::vector<std::uint32_t>>();
};

}  // namespace quoril
