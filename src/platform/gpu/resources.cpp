// Textures and views, buffers, samplers, bind groups and render pipelines.
#include "common/assert.h"
#include "platform/gpu/gl_internal.h"

#include <fmt/format.h>

#include <algorithm>

namespace quoril::gpu {

using detail::DeviceCore;
using detail::GlKind;

// ---------------------------------------------------------------- textures and views

Texture::Texture(std::shared_ptr<DeviceCore> core, TextureDesc desc, uint32_t name)
    : core_(std::move(core)), desc_(std::move(desc)), name_(name) {}

// The shape is worked out again from the description, which says what the name holds, so the
// storage must have been made from that same description.
Texture::~Texture() { core_->release(GlKind::Texture, name_, detail::texture_shape(desc_)); }

namespace detail {

// Adds up the bytes of the mip chain. A 5x3 2D texture with three levels counts 5x3, 2x1 and 1x1,
// which is 18 pixels, times the bytes per pixel. Depth counts only for a volume, where it halves
// with each level like the other two sizes.
StorageShape texture_shape(const TextureDesc& desc) {
  uint64_t bytes = 0;
  const bool volume = desc.dimension == TextureDimension::D3;
  for (uint32_t level = 0; level < desc.mip_level_count; ++level) {
    // Without the floor of 1 a long thin texture would lose its last levels from the sum: 8x2 at
    // level 2 is 2x1, while 2 >> 2 is 0.
    const uint64_t w = std::max(1u, desc.size.width >> level);
    const uint64_t h = std::max(1u, desc.size.height >> level);
    const uint64_t d = volume ? std::max(1u, desc.size.depth >> level) : 1;
    bytes += w * h * d * bytes_per_pixel(desc.format);
  }
  // Below the threshold the empty shape goes back, so the caller sees zero bytes and no target or
  // format.
  if (bytes < kWorkerReleaseFrom) return {};
  return {bytes, GLenum(volume ? GL_TEXTURE_3D : GL_TEXTURE_2D), format_info(desc.format).internal_format,
          desc.mip_level_count};
}

// Also called by the storage worker on its own context, so it must not assert the main thread or
// touch device state. The storage is immutable: size, format and level count stay fixed for the
// life of the name. It does not check for GL errors; the worker reads them after the call.
GLuint create_texture_storage(const TextureDesc& desc) {
  QUORIL_ASSERT(desc.size.width > 0 && desc.size.height > 0 && desc.size.depth > 0 &&
                    desc.mip_level_count > 0,
                "a texture has a size and at least one level");
  const auto info = format_info(desc.format);
  GLuint name = 0;
  if (desc.dimension == TextureDimension::D3) {
    glCreateTextures(GL_TEXTURE_3D, 1, &name);
    glTextureStorage3D(name, static_cast<GLsizei>(desc.mip_level_count), info.internal_format,
                       desc.size.width, desc.size.height, desc.size.depth);
  } else {
    glCreateTextures(GL_TEXTURE_2D, 1, &name);
    glTextureStorage2D(name, static_cast<GLsizei>(desc.mip_level_count), info.internal_format,
                       desc.size.width, desc.size.height);
  }
  // Levels count from 0, so a texture of four levels has 3 as its last.
  glTextureParameteri(name, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(desc.mip_level_count - 1));
  if (!desc.label.empty())
    glObjectLabel(GL_TEXTURE, name, static_cast<GLsizei>(desc.label.size()), desc.label.data());
  return name;
}

}  // namespace detail

std::shared_ptr<Texture> Device::create_texture(const TextureDesc& desc) {
  core_->assert_main_thread();
  const GLuint name = detail::create_texture_storage(desc);
  std::shared_ptr<Texture> tex(new Texture(core_, desc, name));
  // create_view() gets its owning pointer from self_, which can be set only once a shared_ptr
  // exists. Any other place that constructs a Texture must do this too, as
  // TextureAllocation::poll() does.
  tex->self_ = tex;
  return tex;
}

// Makes a view over a run of levels, by default from the base level to the last. With six levels
// and a base of 2 the default count is 4. The view holds a shared pointer to its texture, so the
// texture outlives it.
std::shared_ptr<TextureView> Texture::create_view(const TextureViewDesc& d) {
  core_->assert_main_thread();
  const TextureFormat format = d.format.value_or(desc_.format);
  QUORIL_ASSERT(format == desc_.format ||
                    std::find(desc_.view_formats.begin(), desc_.view_formats.end(), format) !=
                        desc_.view_formats.end(),
                "a view format is the texture's own or one of its view formats");
  // Must come before the default count below: with a base beyond the last level, the unsigned
  // subtraction would wrap to a huge number.
  QUORIL_ASSERT(d.base_mip_level < desc_.mip_level_count, "a view starts at an existing level");
  const uint32_t count = d.mip_level_count.value_or(desc_.mip_level_count - d.base_mip_level);
  QUORIL_ASSERT(count > 0 && d.base_mip_level + count <= desc_.mip_level_count,
                "a view covers existing levels");
  std::shared_ptr<TextureView> view(new TextureView());
  view->core_ = core_;
  view->texture_ = self_.lock();
  view->format_ = format;
  view->base_mip_ = d.base_mip_level;
  view->mip_count_ = count;
  view->id_ = next_object_id();
  // A view of the whole texture in its own format needs no GL object and borrows the texture's
  // name. owns_name_ stays unset, so the destructor leaves that name to the texture.
  if (format == desc_.format && d.base_mip_level == 0 && count == desc_.mip_level_count) {
    view->name_ = name_;
  } else {
    // glTextureView needs a name that was never bound: glGenTextures, not glCreateTextures.
    GLuint v = 0;
    glGenTextures(1, &v);
    // The new name shares the texture's storage but numbers levels from its own start: level 0 of
    // the view is base_mip_level of the texture. GL accepts this only for immutable storage and
    // for formats of the same view class.
    glTextureView(v, desc_.dimension == TextureDimension::D3 ? GL_TEXTURE_3D : GL_TEXTURE_2D, name_,
                  detail::format_info(format).internal_format, d.base_mip_level, count, 0, 1);
    view->name_ = v;
    view->owns_name_ = true;
  }
  return view;
}

TextureView::~TextureView() {
  // fbo_ is still 0 if framebuffer() was never called.
  core_->release(GlKind::Framebuffer, fbo_);
  if (owns_name_) core_->release(GlKind::Texture, name_);
}

// Sizes are those of the view's first level, so a base of 2 on a 1920 wide texture gives 480.
uint32_t TextureView::width() const { return std::max(1u, texture_->width() >> base_mip_); }
uint32_t TextureView::height() const { return std::max(1u, texture_->height() >> base_mip_); }

// The framebuffer is made on first use and kept until the view goes, so callers must not delete
// it.
uint32_t TextureView::framebuffer() {
  core_->assert_main_thread();
  if (fbo_ == 0) {
    glCreateFramebuffers(1, &fbo_);
    // A view with its own name starts at level 0. A borrowed name implies base_mip_ is 0 as well,
    // so the attachment is the view's first level in both cases.
    glNamedFramebufferTexture(fbo_, GL_COLOR_ATTACHMENT0, name_, owns_name_ ? 0 : base_mip_);
  }
  return fbo_;
}

// ---------------------------------------------------------------- buffers and samplers

Buffer::~Buffer() {
  // Unmapping is a GL call and needs the context's thread. On another thread it is skipped, and
  // deleting the buffer ends the mapping anyway. The lock keeps context_alive from changing
  // between the test and the call, and is dropped before release().
  if (mapped_ && core_->on_main_thread()) {
    std::lock_guard lock(core_->mutex);
    if (core_->context_alive) glUnmapNamedBuffer(name_);  // a closed device took the mapping with it
  }
  // Below the threshold a size of 0 is passed, as texture_shape() does for small textures.
  core_->release(GlKind::Buffer, name_, {desc_.size >= detail::kWorkerReleaseFrom ? desc_.size : 0});
}

// Maps a range for reading, one mapping at a time. The span points straight into the mapping, so
// it must not be used after unmap() or once the buffer is destroyed. Refusals come back as text
// and leave the buffer unmapped.
std::expected<std::span<const uint8_t>, std::string> Buffer::map_read(uint64_t offset,
                                                                      uint64_t size) {
  core_->assert_main_thread();
  if (core_->lost->load()) return std::unexpected(std::string("the device is lost"));
  if (!(desc_.usage & BufferUsage::MapRead))
    return std::unexpected(std::string("the buffer was not made for mapped reading"));
  if (mapped_) return std::unexpected(std::string("the buffer is already mapped"));
  // Compares with the room left rather than with offset + size, which could wrap for huge values.
  // In a 256 byte buffer, offset 200 with size 100 fails because only 56 bytes remain. The first
  // test must come first, or the subtraction itself would wrap.
  if (offset > desc_.size || size > desc_.size - offset || size == 0)
    return std::unexpected(
        fmt::format("map range {}+{} outside a buffer of {} bytes", offset, size, desc_.size));
  void* p = glMapNamedBufferRange(name_, static_cast<GLintptr>(offset),
                                  static_cast<GLsizeiptr>(size), GL_MAP_READ_BIT);
  if (p == nullptr) return std::unexpected(std::string("glMapNamedBufferRange returned null"));
  mapped_ = true;
  return std::span<const uint8_t>(static_cast<const uint8_t*>(p), size);
}

// Calling this on an unmapped buffer does nothing. It ends the life of the span map_read()
// returned and lets the buffer be mapped again.
void Buffer::unmap() {
  core_->assert_main_thread();
  if (!mapped_) return;
  glUnmapNamedBuffer(name_);
  mapped_ = false;
}

std::shared_ptr<Buffer> Device::create_buffer(const BufferDesc& desc) {
  core_->assert_main_thread();
  QUORIL_ASSERT(desc.size > 0, "a buffer has a size");
  GLuint name = 0;
  glCreateBuffers(1, &name);
  // Storage flags cannot change later. The dynamic bit permits updates through
  // glNamedBufferSubData, and reading by mapping works only if its bit is set here, which is why
  // map_read() checks the usage first.
  GLbitfield flags = GL_DYNAMIC_STORAGE_BIT;
  if (desc.usage & BufferUsage::MapRead) flags |= GL_MAP_READ_BIT;
  // No initial data is given, so the contents are undefined until something writes them.
  glNamedBufferStorage(name, static_cast<GLsizeiptr>(desc.size), nullptr, flags);
  if (!desc.label.empty())
    glObjectLabel(GL_BUFFER, name, static_cast<GLsizei>(desc.label.size()), desc.label.data());
  return std::shared_ptr<Buffer>(new Buffer(core_, desc, name));
}

Sampler::~Sampler() { core_->release(GlKind::Sampler, name_); }

namespace {

// ClampToEdge leaves the switch and shares the final return with any value outside the enum.
GLint gl_wrap(AddressMode m) {
  switch (m) {
    case AddressMode::Repeat:
      return GL_REPEAT;
    case AddressMode::MirrorRepeat:
      return GL_MIRRORED_REPEAT;
    case AddressMode::ClampToEdge:
      break;
  }
  return GL_CLAMP_TO_EDGE;
}

// GL packs the filter within a level and the one between levels into one constant. The result is a
// mipmapping filter in each case, which also works on a one-level texture because its immutable
// storage counts as complete.
GLint gl_min_filter(FilterMode min, FilterMode mip) {
  if (min == FilterMode::Linear)
    return mip == FilterMode::Linear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
  return mip == FilterMode::Linear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
}

// There is no default label, so a compiler can warn when an enumerator is added but not handled.
// The return after the switch serves only values outside the enum.
GLenum gl_blend_factor(BlendFactor f) {
  switch (f) {
    case BlendFactor::Zero:
      return GL_ZERO;
    case BlendFactor::One:
      return GL_ONE;
    case BlendFactor::Src:
      return GL_SRC_COLOR;
    case BlendFactor::OneMinusSrc:
      return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha:
      return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha:
      return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::Dst:
      return GL_DST_COLOR;
    case BlendFactor::OneMinusDst:
      return GL_ONE_MINUS_DST_COLOR;
    case BlendFactor::DstAlpha:
      return GL_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha:
      return GL_ONE_MINUS_DST_ALPHA;
  }
  return GL_ONE;
}

}  // namespace

std::shared_ptr<Sampler> Device::create_sampler(const SamplerDesc& d) {
  core_->assert_main_thread();
  GLuint name = 0;
  glCreateSamplers(1, &name);
  glSamplerParameteri(name, GL_TEXTURE_WRAP_S, gl_wrap(d.address_u));
  glSamplerParameteri(name, GL_TEXTURE_WRAP_T, gl_wrap(d.address_v));
  glSamplerParameteri(name, GL_TEXTURE_WRAP_R, gl_wrap(d.address_w));
  // Magnification reads a single level, so there is no mipmap variant to choose.
  glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER,
                      d.mag_filter == FilterMode::Linear ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, gl_min_filter(d.min_filter, d.mipmap_filter));
  glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, d.lod_min_clamp);
  glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, d.lod_max_clamp);
  return std::shared_ptr<Sampler>(new Sampler(core_, name));
}

// ---------------------------------------------------------------- bind groups

std::shared_ptr<BindGroupLayout> Device::create_bind_group_layout(const BindGroupLayoutDesc& d) {
  // Valid indices are 0 to 15.
  for (const auto& e : d.entries)
    QUORIL_ASSERT(e.binding < 16, "a binding index fits its group's 16 GL units");
  // Sorts a copy, so the caller's description keeps its order while the layout lists its entries
  // by rising binding.
  BindGroupLayoutDesc sorted = d;
  std::sort(sorted.entries.begin(), sorted.entries.end(),
            [](const auto& a, const auto& b) { return a.binding < b.binding; });
  return std::shared_ptr<BindGroupLayout>(new BindGroupLayout(std::move(sorted)));
}

// Checks each entry against the layout entry with the same binding, whatever order the entries
// come in. It makes no GL calls, only an object holding the description.
std::shared_ptr<BindGroup> Device::create_bind_group(const BindGroupDesc& d) {
  QUORIL_ASSERT(d.layout != nullptr, "a bind group has a layout");
  for (const auto& entry : d.entries) {
    const auto& le = d.layout->desc().entries;
    auto it = std::find_if(le.begin(), le.end(), [&](const BindGroupLayoutEntry& l) {
      return l.binding == entry.binding;
    });
    QUORIL_ASSERT(it != le.end(), "a bind group entry has a layout entry");
    // The layout's type and the alternative held by the variant must agree, so a sampler given for
    // a texture binding stops here.
    const bool ok = (it->type == BindingType::Texture &&
                     std::holds_alternative<std::shared_ptr<TextureView>>(entry.resource)) ||
                    (it->type == BindingType::Sampler &&
                     std::holds_alternative<std::shared_ptr<Sampler>>(entry.resource)) ||
                    (it->type == BindingType::UniformBuffer &&
                     std::holds_alternative<BufferBinding>(entry.resource));
    QUORIL_ASSERT(ok, "a bind group entry matches its layout entry's type");
  }
  return std::shared_ptr<BindGroup>(new BindGroup(d, next_object_id()));
}

// ---------------------------------------------------------------- pipelines

RenderPipeline::~RenderPipeline() {
  core_->release(GlKind::VertexArray, vao_);
  core_->release(GlKind::Program, program_);
}

namespace {

// Builds the full source around the body and returns a shader the caller must delete. On failure
// the shader is already deleted and the compile log is the error.
std::expected<GLuint, std::string> compile(GLenum stage, const std::string& body,
                                           uint32_t immediate_vec4s) {
  // GLSL wants #version ahead of everything else, so a body must not bring its own.
  std::string src = "#version 450 core\n";
  if (immediate_vec4s > 0)
    src += fmt::format("layout(location = 0) uniform vec4 imm[{}];\n", immediate_vec4s);
  // Restarts the numbering, so line numbers in the compile log match the body and not the text put
  // before it.
  src += "#line 1\n";
  src += body;
  const GLuint sh = glCreateShader(stage);
  const char* p = src.c_str();
  glShaderSource(sh, 1, &p, nullptr);
  glCompileShader(sh);
  GLint ok = 0;
  glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (ok) return sh;
  GLint len = 0;
  glGetShaderiv(sh, GL_INFO_LOG_LENGTH, &len);
  // The reported length includes the closing null and can be 0 when there is no log; the buffer
  // then still has one byte.
  std::string log(static_cast<std::size_t>(std::max(len, 1)), '\0');
  glGetShaderInfoLog(sh, len, nullptr, log.data());
  glDeleteShader(sh);
  // Going through c_str() ends the text at the first null instead of carrying the padding along.
  return std::unexpected(log.c_str());
}

}  // namespace

std::expected<std::shared_ptr<RenderPipeline>, std::string> Device::create_render_pipeline(
    const RenderPipelineDesc& d) {
  core_->assert_main_thread();
  // An immediate_size of 32 gives imm[2]; 20 is refused. 0 leaves the array out of both shaders.
  QUORIL_ASSERT(d.immediate_size % 16 == 0, "immediates come in whole vec4s");
  const uint32_t vec4s = d.immediate_size / 16;
  // The one way out for failures: the same labelled text goes to the device's error report and to
  // the caller. GL objects must be deleted before calling it, as it frees nothing.
  auto fail = [&](std::string why) -> std::unexpected<std::string> {
    std::string text = fmt::format("pipeline \"{}\": {}", d.label, why);
    core_->report_error(GpuErrorKind::Validation, text);
    return std::unexpected(std::move(text));
  };
  auto vs = compile(GL_VERTEX_SHADER, d.vertex_source, vec4s);
  if (!vs) return fail("vertex shader: " + vs.error());
  auto fs = compile(GL_FRAGMENT_SHADER, d.fragment_source, vec4s);
  if (!fs) {
    // The vertex shader has already compiled and no program owns it yet.
    glDeleteShader(*vs);
    return fail("fragment shader: " + fs.error());
  }
  const GLuint prog = glCreateProgram();
  glAttachShader(prog, *vs);
  glAttachShader(prog, *fs);
  glLinkProgram(prog);
  // The linked program no longer needs its shaders. While attached, a deleted shader is only
  // marked for deletion, so detaching first lets it go at once, whether or not the link succeeded.
  glDetachShader(prog, *vs);
  glDetachShader(prog, *fs);
  glDeleteShader(*vs);
  glDeleteShader(*fs);
  GLint ok = 0;
  glGetProgramiv(prog, GL_LINK_STATUS, &ok);
  if (!ok) {
    GLint len = 0;
    glGetProgramiv(prog, GL_INFO_LOG_LENGTH, &len);
    std::string log(static_cast<std::size_t>(std::max(len, 1)), '\0');
    glGetProgramInfoLog(prog, len, nullptr, log.data());
    glDeleteProgram(prog);
    return fail("link: " + std::string(log.c_str()));
  }
  if (!d.label.empty())
    glObjectLabel(GL_PROGRAM, prog, static_cast<GLsizei>(d.label.size()), d.label.data());
  // Made even without a vertex buffer, because the core profile cannot draw with no vertex array
  // bound.
  GLuint vao = 0;
  glCreateVertexArrays(1, &vao);
  if (d.vertex_buffer) {
    for (const auto& a : d.vertex_buffer->attributes) {
      glEnableVertexArrayAttrib(vao, a.location);
      // Float32x4 has four components; any other format is set up as two floats. The offset is
      // counted from the start of a vertex.
      glVertexArrayAttribFormat(vao, a.location, a.format == VertexFormat::Float32x4 ? 4 : 2,
                                GL_FLOAT, GL_FALSE, a.offset);
      // All attributes read from binding point 0, so one interleaved buffer feeds them. The vertex
      // array records only the layout here, with no buffer or stride.
      glVertexArrayAttribBinding(vao, a.location, 0);
    }
  }
  std::shared_ptr<RenderPipeline> pipeline(new RenderPipeline(core_, d, prog, vao));
  // The linker may drop an array neither shader reads, and the lookup then gives -1. Declaring
  // immediates is therefore not enough; the array must still be live at location 0.
  pipeline->uses_immediates_ = vec4s > 0 && glGetUniformLocation(prog, "imm") == 0;
  return pipeline;
}

namespace detail {

// gl_blend_factor() has internal linkage, so other source files reach it through this function.
GLenum gl_blend_factor_of(BlendFactor f) { return gl_blend_factor(f); }

}  // namespace detail
}  // namespace quoril::gpu
