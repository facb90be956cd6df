/*
 * Converts the toolkit's draw lists into indexed OpenGL draws, and tracks when the pixels of its
 * textures last changed. A texture gets its name in make_texture, which stamps it in a table with
 * the running upload count; the query functions compare against that table. Dropped handles and
 * replaced font textures put their names in a queue shared with the renderer, and render empties
 * it once its draws are issued. The shader program and buffers are created on the first render
 * with a nonzero size, so constructing a renderer makes no GL calls.
 */
#include "ui/gui/gui_renderer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <imgui.h>

#include <cstdio>
#include <unordered_map>

#include "common/assert.h"

namespace quoril {

namespace {

// The three attribute locations are fixed here and must match the attribute pointers set in
// ensure_objects.
constexpr const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec2 in_pos;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_color;
uniform mat4 projection;
out vec2 uv;
out vec4 color;
void main() {
  uv = in_uv;
  color = in_color;
  gl_Position = projection * vec4(in_pos, 0.0, 1.0);
}
)";

// Images and glyphs share this one shader. The font texture has a single channel, so it depends on
// the swizzle set in upload_font_atlas to read as white with an alpha.
constexpr const char* kFragmentShader = R"(#version 330 core
in vec2 uv;
in vec4 color;
uniform sampler2D tex;
layout(location = 0) out vec4 out_color;
void main() { out_color = color * texture(tex, uv); }
)";

// A shader that fails to compile is still returned after its log is printed. Linking with it then
// fails, so ensure_objects needs only the one check on the link status.
GLuint compile(GLenum kind, const char* source) {
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
    std::fprintf(stderr, "GUI shader did not compile: %s\n", log);
  }
  return shader;
}

// Shared by all renderers and only ever raised. It goes up before a texture is stamped, so the
// first upload is number 1 and a stamp is greater than any count read before that upload.
std::uint64_t texture_write_count = 0;
// The textures the renderers made and hold, by GL name, each with the count of uploads when
// its pixels were last written: they change only with an upload that texture_write_count
// counts.
std::unordered_map<std::uint32_t, std::uint64_t>& made_textures() {
  static std::unordered_map<std::uint32_t, std::uint64_t> names;
  return names;
}

GLuint make_texture(std::uint32_t w, std::uint32_t h, const void* pixels, GLenum internal, GLenum format) {
  ++texture_write_count;
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Rows are tightly packed. A one-byte-per-pixel atlas whose width is not a multiple of 4 would
  // come out skewed under GL's default alignment of 4, and a row length left set by other code
  // would do the same.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0,
               format, GL_UNSIGNED_BYTE, pixels);
  glBindTexture(GL_TEXTURE_2D, 0);
  made_textures()[name] = texture_write_count;
  return name;
}

// The id is the GL name itself widened to a pointer, so the casts back in made_here, written_after
// and render recover it exactly. Name 0 becomes a null id.
void* as_id(std::uint32_t name) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(name)); }

}  // namespace

// ---- textures -------------------------------------------------------------------------------

UiTexture::~UiTexture() {
  // No GL call is made here, only a push into the queue. The shared pointer keeps that queue alive
  // for as long as a handle refers to it.
  if (name_ && release_queue_) release_queue_->push_back(name_);
}

UiTexture::UiTexture(UiTexture&& o) noexcept
    : release_queue_(std::move(o.release_queue_)), name_(o.name_), width_(o.width_), height_(o.height_) {
  // Zeroing the source's name leaves one owner; otherwise both destructors would queue the same
  // texture.
  o.name_ = 0;
}

UiTexture& UiTexture::operator=(UiTexture&& o) noexcept {
  if (this != &o) {
    // The texture held until now is queued before its name is overwritten, since nothing else
    // remembers it. The self-assignment test above keeps a handle from queueing its own live
    // texture.
    if (name_ && release_queue_) release_queue_->push_back(name_);
    release_queue_ = std::move(o.release_queue_);
    name_ = o.name_;
    width_ = o.width_;
    height_ = o.height_;
    o.name_ = 0;
  }
  return *this;
}

void* UiTexture::id() const { return as_id(name_); }

void UiTexture::update(std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> rgba) {
  if (!name_) return;
  // GL reads w × h × 4 bytes from a bare pointer, so the length has to be checked first. For 2 × 2
  // pixels that is 16 bytes. Widening w before multiplying keeps the product from wrapping in 32
  // bits.
  QUORIL_ASSERT(rgba.size() >= std::size_t{w} * h * 4, "texture pixels cover the size");
  ++texture_write_count;
  made_textures()[name_] = texture_write_count;
  glBindTexture(GL_TEXTURE_2D, name_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // An unchanged size overwrites the existing storage; a new size allocates storage again under
  // the same name. Either way id() stays the same, so only the new stamp tells written_after that
  // the pixels differ.
  if (w == width_ && h == height_) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA,
                    GL_UNSIGNED_BYTE, rgba.data());
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, rgba.data());
    width_ = w;
    height_ = h;
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

// ---- renderer -------------------------------------------------------------------------------

GuiRenderer::GuiRenderer() = default;

std::uint64_t GuiRenderer::texture_writes() { return texture_write_count; }

bool GuiRenderer::made_here(void* id) {
  return made_textures().contains(std::uint32_t(reinterpret_cast<std::uintptr_t>(id)));
}

bool GuiRenderer::written_after(void* id, std::uint64_t writes) {
  const auto it = made_textures().find(std::uint32_t(reinterpret_cast<std::uintptr_t>(id)));
  // With writes = 7, a texture stamped 8 gives true and one stamped 7 gives false. An id missing
  // from the table also gives false, so callers need made_here to tell unknown from unchanged.
  return it != made_textures().end() && it->second > writes;
}

GuiRenderer::~GuiRenderer() {
  // The GL context may already be gone at exit; the driver frees everything with it.
  if (!program_) return;
  release_queued();
  glDeleteProgram(program_);
  glDeleteVertexArrays(1, &vao_);
  glDeleteBuffers(1, &vbo_);
  glDeleteBuffers(1, &ebo_);
  // The font texture has no UiTexture handle, so the renderer deletes it itself, directly because
  // the queue has already been drained.
  if (font_texture_) {
    made_textures().erase(font_texture_);
    glDeleteTextures(1, &font_texture_);
  }
}

UiTexture GuiRenderer::create_texture(std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> rgba) {
  QUORIL_ASSERT(rgba.size() >= std::size_t{w} * h * 4, "texture pixels cover the size");
  UiTexture t;
  // Sharing the queue is what routes the handle's texture back to this renderer when it is
  // dropped.
  t.release_queue_ = release_queue_;
  t.name_ = make_texture(w, h, rgba.data(), GL_RGBA8, GL_RGBA);
  t.width_ = w;
  t.height_ = h;
  return t;
}

void GuiRenderer::upload_font_atlas(ImFontAtlas& atlas) {
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  atlas.GetTexDataAsAlpha8(&pixels, &w, &h);
  // The old texture is queued rather than deleted because draw data already built may still name
  // it. As its name is still in use, the new texture is certain to get a different one.
  if (font_texture_) release_queue_->push_back(font_texture_);
  font_texture_ = make_texture(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), pixels, GL_R8, GL_RED);
  // White glyphs whose coverage is the alpha.
  glBindTexture(GL_TEXTURE_2D, font_texture_);
  // Coverage sits in the red channel. A texel of 128 samples as (1, 1, 1, 0.5), so the vertex
  // colour passes through and only its alpha is scaled.
  const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  glBindTexture(GL_TEXTURE_2D, 0);
  // The atlas keeps its pixels: other surfaces draw with the same atlas and upload it too.
  use_font_atlas(atlas);
}

void GuiRenderer::use_font_atlas(ImFontAtlas& atlas) const {
  if (font_texture_) atlas.SetTexID(as_id(font_texture_));
}

// Runs its body until it succeeds once. After a failed link program_ is 0 again, so the next
// render tries anew.
bool GuiRenderer::ensure_objects() {
  if (program_) return true;
  const GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader);
  const GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
  program_ = glCreateProgram();
  glAttachShader(program_, vs);
  glAttachShader(program_, fs);
  glLinkProgram(program_);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program_, GL_LINK_STATUS, &ok);
  if (!ok) {
    std::fprintf(stderr, "GUI shader program did not link\n");
    glDeleteProgram(program_);
    program_ = 0;
    return false;
  }
  projection_location_ = glGetUniformLocation(program_, "projection");
  glUseProgram(program_);
  glUniform1i(glGetUniformLocation(program_, "tex"), 0);
  glUseProgram(0);
  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  glGenBuffers(1, &ebo_);
  // The vertex array must be bound first: it records the index buffer binding and, with each
  // attribute pointer, the vertex buffer bound at that moment.
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                        reinterpret_cast<void*>(offsetof(ImDrawVert, pos)));
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                        reinterpret_cast<void*>(offsetof(ImDrawVert, uv)));
  // The colour is four bytes, normalized so that 255 reaches the shader as 1.0.
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert),
                        reinterpret_cast<void*>(offsetof(ImDrawVert, col)));
  glBindVertexArray(0);
  return true;
}

void GuiRenderer::release_queued() {
  if (release_queue_->empty()) return;
  glDeleteTextures(static_cast<GLsizei>(release_queue_->size()), release_queue_->data());
  // A name deleted may come back for a texture made elsewhere.
  for (const std::uint32_t name : *release_queue_) made_textures().erase(name);
  // Emptied in place, because the handles hold this same vector; a fresh one would cut them off.
  release_queue_->clear();
}

void GuiRenderer::render(const ImDrawData& data, std::uint32_t framebuffer, std::uint32_t width_px,
                         std::uint32_t height_px, const std::vector<std::array<std::uint32_t, 4>>* only) {
  // A zero size returns before any objects are created. The queue is still drained, so dropped
  // textures do not pile up while nothing is drawn.
  if (width_px == 0 || height_px == 0 || !ensure_objects()) {
    release_queued();
    return;
  }
  const GLboolean srgb_was_on = glIsEnabled(GL_FRAMEBUFFER_SRGB);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  glViewport(0, 0, static_cast<GLsizei>(width_px), static_cast<GLsizei>(height_px));
  // The toolkit's colours are the bytes to store: no sRGB encoding on write.
  glDisable(GL_FRAMEBUFFER_SRGB);
  glEnablei(GL_BLEND, 0);
  glBlendEquation(GL_FUNC_ADD);
  // Colour uses straight alpha, while alpha accumulates coverage: 0.5 over an opaque pixel gives
  // 0.5 + 1 × 0.5 = 1, so an opaque target stays opaque.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glEnable(GL_SCISSOR_TEST);
  // The canvas passes before this leave their own sampler objects and write masks bound;
  // a sampler with mipmap filtering makes the font texture incomplete (it samples black).
  glBindSampler(0, 0);
  glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDisable(GL_RASTERIZER_DISCARD);

  // Row 0 of the target is its top row: with the upper-left clip origin, clip-space y = +1
  // lands on row 0, and scissor rectangles count rows from the top.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  const float l = data.DisplayPos.x, r = data.DisplayPos.x + data.DisplaySize.x;
  const float t = data.DisplayPos.y, b = data.DisplayPos.y + data.DisplaySize.y;
  // Column-major, mapping the display rectangle to clip space. With t = 0 and b = 100, y = 0 gives
  // +1 and y = 100 gives -2 + 1 = -1.
  const float projection[16] = {2.0f / (r - l), 0, 0, 0, 0, 2.0f / (t - b), 0, 0, 0, 0, 1, 0,
                                (r + l) / (l - r), (t + b) / (b - t), 0, 1};
  glUseProgram(program_);
  glUniformMatrix4fv(projection_location_, 1, GL_FALSE, projection);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
  glActiveTexture(GL_TEXTURE0);

  const ImVec2 scale = data.FramebufferScale;
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList* list = data.CmdLists[n];
    // Each list replaces the contents of the same two buffers, so its commands must be issued
    // before the next list is uploaded.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(list->VtxBuffer.Size) * sizeof(ImDrawVert),
                 list->VtxBuffer.Data, GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(list->IdxBuffer.Size) * sizeof(ImDrawIdx),
                 list->IdxBuffer.Data, GL_STREAM_DRAW);
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback) {
        // The reset value is a marker and not a callable function, so it has to be filtered out
        // before the call.
        if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
        continue;
      }
      // Clip rectangles are in display coordinates while the scissor counts pixels, hence the
      // offset and scale. An edge 10 units from the left at scale 2 lands on pixel 20.
      const float x0 = (cmd.ClipRect.x - l) * scale.x, y0 = (cmd.ClipRect.y - t) * scale.y;
      const float x1 = (cmd.ClipRect.z - l) * scale.x, y1 = (cmd.ClipRect.w - t) * scale.y;
      // Also keeps negative sizes away from glScissor, which rejects them with an error.
      if (x1 <= x0 || y1 <= y0) continue;
      const auto draw = [&](float ax, float ay, float bx, float by) {
        glScissor(static_cast<GLint>(ax), static_cast<GLint>(ay), static_cast<GLsizei>(bx - ax),
                  static_cast<GLsizei>(by - ay));
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(cmd.GetTexID())));
        // IdxOffset counts indices and GL wants bytes: 300 two-byte indices make 600. VtxOffset is
        // added to each index, which lets 16-bit indices reach beyond the first 65536 vertices of
        // a list.
        glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(cmd.ElemCount),
                                 sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                                 reinterpret_cast<void*>(static_cast<std::uintptr_t>(cmd.IdxOffset * sizeof(ImDrawIdx))),
                                 static_cast<GLint>(cmd.VtxOffset));
      };
      if (!only) {
        draw(x0, y0, x1, y1);
        continue;
      }
      // The clip rectangle's pixels as the whole draw's scissor takes them, then each box's.
      const float cx0 = std::trunc(x0), cy0 = std::trunc(y0);
      // The width is truncated, not the right edge, to match the casts in draw. From 10.8 to 20.2
      // the scissor starts at 10 and is 9 wide, ending at 19, where truncating the edge would give
      // 20.
      const float cx1 = cx0 + std::trunc(x1 - x0), cy1 = cy0 + std::trunc(y1 - y0);
      // The command is drawn once per box it touches, so boxes must not overlap, or translucent
      // pixels would blend twice. A clip span of 10 to 19 and a box from 5 to 15 leave 10 to 15.
      for (const auto& box : *only) {
        const float ax = std::max(cx0, float(box[0])), ay = std::max(cy0, float(box[1]));
        const float bx = std::min(cx1, float(box[0] + box[2])), by = std::min(cy1, float(box[1] + box[3]));
        if (bx > ax && by > ay) draw(ax, ay, bx, by);
      }
    }
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindVertexArray(0);
  glUseProgram(0);
  glDisable(GL_SCISSOR_TEST);
  glDisablei(GL_BLEND, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  if (srgb_was_on) glEnable(GL_FRAMEBUFFER_SRGB);
  // Must stay after the loop, since the commands there bind textures by names that may already be
  // queued.
  release_queued();
}

}  // namespace quoril
