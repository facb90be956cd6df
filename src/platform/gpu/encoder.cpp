// Command recording and its replay at submit.
#include "common/assert.h"
#include "platform/gpu/gl_internal.h"

#include <algorithm>
#include <cstring>

namespace quoril::gpu {

namespace detail {
// Render passes and copies are recorded as plain commands, and no GL runs until Queue::submit()
// hands the list to replay(). A CommandEncoder owns the list, and the RenderPass it gives out
// appends to the same list until end(), so pass commands and copies keep their order. replay()
// walks the list once, sets some GL state at once and gathers the rest in a PassState, which
// prepare_draw() applies just before a draw. Most limits that depend on sizes or on the pipeline
// are therefore checked at replay and not while recording.
GLenum gl_blend_factor_of(BlendFactor f);
}

using detail::Command;

CommandBuffer::CommandBuffer() = default;
CommandBuffer::CommandBuffer(CommandBuffer&&) noexcept = default;
CommandBuffer& CommandBuffer::operator=(CommandBuffer&&) noexcept = default;
CommandBuffer::~CommandBuffer() = default;

CommandEncoder::CommandEncoder() = default;
CommandEncoder::CommandEncoder(CommandEncoder&&) noexcept = default;
CommandEncoder::~CommandEncoder() = default;

// The pass points back at this encoder, so the encoder must stay alive and in place until end().
// Until then a second pass, a copy or finish() fails its assertion.
RenderPass CommandEncoder::begin_render_pass(const RenderPassDesc& desc) {
  QUORIL_ASSERT(!in_pass_, "one render pass at a time per encoder");
  QUORIL_ASSERT(desc.target != nullptr, "a render pass has a target");
  in_pass_ = true;
  buffer_.commands_.push_back({detail::CmdBeginPass{desc.target, desc.load, desc.clear_value}});
  return RenderPass(this);
}

void CommandEncoder::copy_texture_to_texture(const TexelCopyTextureInfo& src,
                                             const TexelCopyTextureInfo& dst, Extent3d size) {
  QUORIL_ASSERT(!in_pass_, "copies are recorded outside render passes");
  buffer_.commands_.push_back({detail::CmdCopyTextureToTexture{src, dst, size}});
}

void CommandEncoder::copy_texture_to_buffer(const TexelCopyTextureInfo& src,
                                            const TexelCopyBufferInfo& dst, Extent3d size) {
  QUORIL_ASSERT(!in_pass_, "copies are recorded outside render passes");
  const uint32_t bpp = bytes_per_pixel(src.texture->format());
  // GL takes the row stride in whole pixels, so it must divide evenly. For 100 RGBA8 pixels 400
  // bytes will do, while 402 is no multiple of 4 and 396 is too short. Unlike in write_texture(),
  // a stride of 0 is not accepted for a box with any width.
  QUORIL_ASSERT(dst.layout.bytes_per_row % bpp == 0 && dst.layout.bytes_per_row >= size.width * bpp,
                "a copy row holds the whole texture row");
  buffer_.commands_.push_back({detail::CmdCopyTextureToBuffer{src, dst, size}});
}

// Moves the recorded commands out, so the buffer can be submitted on its own after the encoder has
// gone.
CommandBuffer CommandEncoder::finish() {
  QUORIL_ASSERT(!in_pass_, "an encoder finishes with its render pass ended");
  return std::move(buffer_);
}

void RenderPass::set_pipeline(const std::shared_ptr<RenderPipeline>& pipeline) {
  encoder_->buffer_.commands_.push_back({detail::CmdSetPipeline{pipeline}});
}

// The offsets are copied into the command, so the caller's span need not outlive this call. Their
// number is checked against the layout only at replay.
void RenderPass::set_bind_group(uint32_t index, const std::shared_ptr<BindGroup>& group,
                                std::span<const uint32_t> dynamic_offsets) {
  encoder_->buffer_.commands_.push_back(
      {detail::CmdSetBindGroup{index, group, {dynamic_offsets.begin(), dynamic_offsets.end()}}});
}

// Replay uploads the block as an array of vec4, 16 bytes each, hence the multiples of 16. Whether
// it fits the pipeline's block is checked at replay, when the pipeline is known.
void RenderPass::set_immediates(uint32_t offset, std::span<const uint8_t> data) {
  QUORIL_ASSERT(offset % 16 == 0 && data.size() % 16 == 0, "immediates come in whole vec4s");
  encoder_->buffer_.commands_.push_back(
      {detail::CmdSetImmediates{offset, {data.begin(), data.end()}}});
}

void RenderPass::set_viewport(float x, float y, float w, float h, float min_depth,
                              float max_depth) {
  encoder_->buffer_.commands_.push_back({detail::CmdSetViewport{x, y, w, h, min_depth, max_depth}});
}

void RenderPass::set_scissor_rect(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  encoder_->buffer_.commands_.push_back({detail::CmdSetScissor{x, y, w, h}});
}

void RenderPass::set_vertex_buffer(const std::shared_ptr<Buffer>& buffer, uint64_t offset) {
  encoder_->buffer_.commands_.push_back({detail::CmdSetVertexBuffer{buffer, offset}});
}

void RenderPass::set_index_buffer(const std::shared_ptr<Buffer>& buffer, IndexFormat format,
                                  uint64_t offset) {
  encoder_->buffer_.commands_.push_back({detail::CmdSetIndexBuffer{buffer, format, offset}});
}

void RenderPass::draw(uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex,
                      uint32_t first_instance) {
  encoder_->buffer_.commands_.push_back(
      {detail::CmdDraw{vertex_count, instance_count, first_vertex, first_instance}});
}

void RenderPass::draw_indexed(uint32_t index_count, uint32_t instance_count, uint32_t first_index,
                              int32_t base_vertex, uint32_t first_instance) {
  encoder_->buffer_.commands_.push_back({detail::CmdDrawIndexed{
      index_count, instance_count, first_index, base_vertex, first_instance}});
}

// Closes the pass and lets the encoder record copies, another pass or finish(). A second call does
// nothing; the other methods use the encoder pointer unchecked, so nothing may be recorded after
// this.
void RenderPass::end() {
  if (!encoder_) return;
  encoder_->buffer_.commands_.push_back({detail::CmdEndPass{}});
  encoder_->in_pass_ = false;
  encoder_ = nullptr;
}

namespace detail {
namespace {

GLenum gl_blend_op(BlendOperation op) {
  switch (op) {
    case BlendOperation::Subtract:
      return GL_FUNC_SUBTRACT;
    case BlendOperation::ReverseSubtract:
      return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOperation::Min:
      return GL_MIN;
    case BlendOperation::Max:
      return GL_MAX;
    case BlendOperation::Add:
      break;
  }
  return GL_FUNC_ADD;
}

// What one pass has set so far but GL has not been given yet. It starts empty with each pass, so
// no pipeline, buffer or immediate carries over from the one before.
struct PassState {
  std::shared_ptr<RenderPipeline> pipeline;
  std::shared_ptr<Buffer> vertex_buffer;
  uint64_t vertex_offset = 0;
  std::shared_ptr<Buffer> index_buffer;
  IndexFormat index_format = IndexFormat::Uint16;
  uint64_t index_offset = 0;
  // The CPU copy of the immediates, sized by the current pipeline and uploaded whole before each
  // draw that uses them.
  std::vector<uint8_t> immediates;
  uint32_t target_w = 0, target_h = 0;
  bool samples = false;  // the pipeline reads textures
};

// Goes by the pipeline's layouts and not by the groups bound, so it can be answered once when the
// pipeline is set. Empty layout slots are skipped.
bool pipeline_samples(const RenderPipeline& pipeline) {
  for (const auto& layout : pipeline.desc().bind_group_layouts)
    if (layout)
      for (const auto& entry : layout->desc().entries)
        if (entry.type == BindingType::Texture) return true;
  return false;
}

// Binds a group's textures, samplers and uniform buffers to GL units by walking the layout, not
// the group's entries, since the layout's order gives the dynamic offsets their meaning. These
// bindings are context state and stay in place after the pass ends.
void apply_bind_group(const CmdSetBindGroup& c) {
  const auto& desc = c.group->desc();
  // Each group has 16 units of its own: binding 3 of group 2 lands on unit 35. A binding of 16 or
  // more would run into the next group's units.
  const uint32_t base = c.index * 16;
  std::size_t dyn = 0;
  // Dynamic offsets go to the dynamic entries in binding order (layouts keep them sorted).
  const std::vector<BindGroupLayoutEntry>& layout = desc.layout->desc().entries;
  auto find_entry = [&](uint32_t binding) -> const BindGroupEntry* {
    for (const auto& e : desc.entries)
      if (e.binding == binding) return &e;
    return nullptr;
  };
  for (const auto& le : layout) {
    const BindGroupEntry* e = find_entry(le.binding);
    uint32_t extra = 0;
    // The offset is taken before the test for a missing entry. An entry the group lacks thus still
    // uses up its offset, and the later ones stay matched to their bindings.
    if (le.type == BindingType::UniformBuffer && le.has_dynamic_offset) {
      QUORIL_ASSERT(dyn < c.dynamic_offsets.size(), "one dynamic offset per dynamic binding");
      extra = c.dynamic_offsets[dyn++];
    }
    if (!e) continue;
    const GLuint unit = base + le.binding;
    if (le.type == BindingType::Texture) {
      glBindTextureUnit(unit, std::get<std::shared_ptr<TextureView>>(e->resource)->gl_name());
      // Sampler 0 clears what an earlier group left on this unit; the texture's own sampling
      // parameters then apply.
      GLuint sampler = 0;
      if (le.sampler_binding)
        if (const BindGroupEntry* s = find_entry(*le.sampler_binding))
          sampler = std::get<std::shared_ptr<Sampler>>(s->resource)->gl_name();
      glBindSampler(unit, sampler);
    } else if (le.type == BindingType::UniformBuffer) {
      const auto& b = std::get<BufferBinding>(e->resource);
      // Size 0 means the rest of the buffer after the fixed offset: offset 256 in a 1024-byte
      // buffer gives 768. The dynamic offset is not taken off, so with size 0 any dynamic offset
      // above 0 fails the check below.
      const uint64_t size = b.size ? b.size : b.buffer->size() - b.offset;
      QUORIL_ASSERT(b.offset + extra + size <= b.buffer->size(),
                    "a uniform binding stays inside its buffer");
      glBindBufferRange(GL_UNIFORM_BUFFER, unit, b.buffer->gl_name(),
                        static_cast<GLintptr>(b.offset + extra), static_cast<GLsizeiptr>(size));
    }
  }
}

// Brings the gathered state into GL right before a draw. Buffers are attached to the pipeline's
// own vertex array, which is known only once a pipeline is set, so pipeline and buffers may be
// recorded in either order.
void prepare_draw(PassState& s) {
  QUORIL_ASSERT(s.pipeline != nullptr, "a draw has a pipeline");
  const GLuint vao = s.pipeline->vertex_array();
  const auto& vb = s.pipeline->desc().vertex_buffer;
  if (vb && s.vertex_buffer)
    glVertexArrayVertexBuffer(vao, 0, s.vertex_buffer->gl_name(),
                              static_cast<GLintptr>(s.vertex_offset),
                              static_cast<GLsizei>(vb->stride));
  // The vertex array belongs to the pipeline and keeps its attachments between passes, so the
  // index buffer is set for every draw, or detached with 0, and no old one stays behind.
  glVertexArrayElementBuffer(vao, s.index_buffer ? s.index_buffer->gl_name() : 0);
  glBindVertexArray(vao);
  // Uniform values live in the program, so another pass with the same pipeline may have changed
  // them. The block goes to location 0 as vec4s: 48 bytes make a count of 3.
  if (!s.immediates.empty() && s.pipeline->uses_immediates())
    glProgramUniform4fv(s.pipeline->program(), 0, static_cast<GLsizei>(s.immediates.size() / 16),
                        reinterpret_cast<const GLfloat*>(s.immediates.data()));
}

void copy_texture_to_buffer(const CmdCopyTextureToBuffer& c) {
  const Texture& tex = *c.src.texture;
  const auto info = format_info(tex.format());
  const uint32_t bpp = bytes_per_pixel(tex.format());
  const uint32_t rows = c.dst.layout.rows_per_image ? c.dst.layout.rows_per_image : c.size.height;
  // The last row needs only its pixels. A 10x4x1 RGBA8 box with 256-byte rows at offset 512 ends
  // at 512 + 256*3 + 40 = 1320 bytes.
  const uint64_t needed =
      c.dst.layout.offset + uint64_t{c.dst.layout.bytes_per_row} * rows * (c.size.depth - 1) +
      uint64_t{c.dst.layout.bytes_per_row} * (c.size.height - 1) + uint64_t{c.size.width} * bpp;
  QUORIL_ASSERT(needed <= c.dst.buffer->size(), "a texture-to-buffer copy fits its buffer");
  // With a pack buffer bound, GL reads the pointer argument below as a byte offset into it, and
  // the copy needs no CPU memory.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, c.dst.buffer->gl_name());
  glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(c.dst.layout.bytes_per_row / bpp));
  glPixelStorei(GL_PACK_IMAGE_HEIGHT, static_cast<GLint>(rows));
  glGetTextureSubImage(tex.gl_name(), static_cast<GLint>(c.src.mip_level), c.src.origin.x,
                       c.src.origin.y, c.src.origin.z, c.size.width, c.size.height, c.size.depth,
                       info.pixel_format, info.pixel_type,
                       static_cast<GLsizei>(c.dst.buffer->size() - c.dst.layout.offset),
                       reinterpret_cast<void*>(static_cast<uintptr_t>(c.dst.layout.offset)));
  // The row length, image height and buffer binding are global to the context; left set, they
  // would redirect later readbacks.
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_IMAGE_HEIGHT, 0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

GLenum gl_target(const Texture& t) {
  return t.desc().dimension == TextureDimension::D3 ? GL_TEXTURE_3D : GL_TEXTURE_2D;
}

}  // namespace

// Runs the commands in order on the current context and empties the list. Called from
// Queue::submit(), which has checked the thread and adds the fence afterwards.
void replay(DeviceCore& core, std::vector<Command>& commands) {
  PassState s;
  for (auto& cmd : commands) {
    std::visit(
        [&](auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, CmdBeginPass>) {
            // State that the last pass left in GL is put back here too: the scissor is off, and
            // the viewport and depth range cover the whole target until the pass sets its own.
            s = PassState{};
            s.target_w = c.target->width();
            s.target_h = c.target->height();
            const GLuint fbo = c.target->framebuffer();
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
            glDisable(GL_SCISSOR_TEST);  // clears ignore the scissor
            glViewportIndexedf(0, 0, 0, static_cast<float>(s.target_w),
                               static_cast<float>(s.target_h));
            glDepthRangeIndexed(0, 0.0, 1.0);
            // With any other load op nothing is cleared, and the target keeps its contents.
            if (c.load == LoadOp::Clear) {
              const GLfloat color[4] = {
                  static_cast<GLfloat>(c.clear.r), static_cast<GLfloat>(c.clear.g),
                  static_cast<GLfloat>(c.clear.b), static_cast<GLfloat>(c.clear.a)};
              glClearNamedFramebufferfv(fbo, GL_COLOR, 0, color);
            }
          } else if constexpr (std::is_same_v<T, CmdSetPipeline>) {
            s.pipeline = c.pipeline;
            s.samples = pipeline_samples(*c.pipeline);
            glUseProgram(c.pipeline->program());
            // Setting a pipeline resets the immediates to zeros in the new pipeline's size. They
            // must therefore be recorded after the pipeline, and again after each change of
            // pipeline.
            s.immediates.assign(c.pipeline->desc().immediate_size, 0);
            // Blend state is set both ways with every pipeline, so an opaque one does not inherit
            // blending from the one before.
            if (const auto& b = c.pipeline->desc().blend) {
              glEnablei(GL_BLEND, 0);
              glBlendFuncSeparatei(
                  0, gl_blend_factor_of(b->color.src), gl_blend_factor_of(b->color.dst),
                  gl_blend_factor_of(b->alpha.src), gl_blend_factor_of(b->alpha.dst));
              glBlendEquationSeparatei(0, gl_blend_op(b->color.operation),
                                       gl_blend_op(b->alpha.operation));
            } else {
              glDisablei(GL_BLEND, 0);
            }
          } else if constexpr (std::is_same_v<T, CmdSetBindGroup>) {
            apply_bind_group(c);
          } else if constexpr (std::is_same_v<T, CmdSetImmediates>) {
            // Before any pipeline is set the block is empty, so immediates recorded too early fail
            // here. In a 48-byte block, 32 bytes fit at offset 16 but not at 32.
            QUORIL_ASSERT(c.offset + c.data.size() <= s.immediates.size(),
                          "immediates fit the pipeline's block");
            std::memcpy(s.immediates.data() + c.offset, c.data.data(), c.data.size());
          } else if constexpr (std::is_same_v<T, CmdSetViewport>) {
            glViewportIndexedf(0, c.x, c.y, c.w, c.h);
            glDepthRangeIndexed(0, c.min_depth, c.max_depth);
          } else if constexpr (std::is_same_v<T, CmdSetScissor>) {
            // The scissor test then stays on until the pass ends; a later rectangle in the same
            // pass replaces this one.
            glEnable(GL_SCISSOR_TEST);
            glScissor(static_cast<GLint>(c.x), static_cast<GLint>(c.y), static_cast<GLsizei>(c.w),
                      static_cast<GLsizei>(c.h));
          } else if constexpr (std::is_same_v<T, CmdSetVertexBuffer>) {
            // Only noted here; prepare_draw() attaches it, and the stride comes from the pipeline
            // in use at that draw.
            s.vertex_buffer = c.buffer;
            s.vertex_offset = c.offset;
          } else if constexpr (std::is_same_v<T, CmdSetIndexBuffer>) {
            s.index_buffer = c.buffer;
            s.index_format = c.format;
            s.index_offset = c.offset;
          } else if constexpr (std::is_same_v<T, CmdDraw>) {
            prepare_draw(s);
            // Its textures take the place of those bound before, which the driver then lets go.
            if (s.samples) ++core.sampled_draws;
            glDrawArraysInstancedBaseInstance(GL_TRIANGLES, static_cast<GLint>(c.first_vertex),
                                              static_cast<GLsizei>(c.vertex_count),
                                              static_cast<GLsizei>(c.instance_count),
                                              c.first_instance);
          } else if constexpr (std::is_same_v<T, CmdDrawIndexed>) {
            QUORIL_ASSERT(s.index_buffer != nullptr, "an indexed draw has an index buffer");
            prepare_draw(s);
            // Device::hand_off_held() compares this count to tell when a released texture may have
            // left its unit, so draws that sample nothing must not raise it.
            if (s.samples) ++core.sampled_draws;
            const bool u16 = s.index_format == IndexFormat::Uint16;
            // GL wants a byte offset. With an index offset of 64 and first index 10, 16-bit
            // indices start at 84 and 32-bit ones at 104.
            const uint64_t off = s.index_offset + uint64_t{c.first_index} * (u16 ? 2 : 4);
            glDrawElementsInstancedBaseVertexBaseInstance(
                GL_TRIANGLES, static_cast<GLsizei>(c.index_count),
                u16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                reinterpret_cast<const void*>(static_cast<uintptr_t>(off)),
                static_cast<GLsizei>(c.instance_count), c.base_vertex, c.first_instance);
          } else if constexpr (std::is_same_v<T, CmdEndPass>) {
            // Undoes the scissor, framebuffer and vertex array, so GL calls outside a pass do not
            // touch this pass's target or the pipeline's vertex array. Textures and uniform
            // buffers stay bound.
            glDisable(GL_SCISSOR_TEST);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            glBindVertexArray(0);
            s = PassState{};
          } else if constexpr (std::is_same_v<T, CmdCopyTextureToTexture>) {
            // Copies texels directly between the two textures without a framebuffer or a draw, so
            // no pass state matters and sampled_draws does not change.
            glCopyImageSubData(c.src.texture->gl_name(), gl_target(*c.src.texture),
                               static_cast<GLint>(c.src.mip_level), c.src.origin.x, c.src.origin.y,
                               c.src.origin.z, c.dst.texture->gl_name(), gl_target(*c.dst.texture),
                               static_cast<GLint>(c.dst.mip_level), c.dst.origin.x, c.dst.origin.y,
                               c.dst.origin.z, c.size.width, c.size.height, c.size.depth);
          } else if constexpr (std::is_same_v<T, CmdCopyTextureToBuffer>) {
            copy_texture_to_buffer(c);
          }
        },
        cmd.op);
  }
  // Resources live until the commands have been handed to GL.
  commands.clear();
}

}  // namespace detail
}  // namespace quoril::gpu
