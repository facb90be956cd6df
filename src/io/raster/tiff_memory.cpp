#include "io/raster/tiff_memory.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace quoril {

namespace {

std::size_t data_size(const TiffMemory& m) { return m.input.empty() ? m.output.size() : m.input.size(); }

tsize_t mem_read(thandle_t h, tdata_t out, tsize_t n) {
  auto* m = static_cast<TiffMemory*>(h);
  const std::uint8_t* data = m->input.empty() ? m->output.data() : m->input.data();
  const std::size_t size = data_size(*m);
  if (n <= 0 || m->pos >= size) return 0;
  const toff_t take = std::min<toff_t>(static_cast<toff_t>(n), size - m->pos);
  std::memcpy(out, data + m->pos, take);
  m->pos += take;
  return static_cast<tsize_t>(take);
}

tsize_t mem_write(thandle_t h, tdata_t in, tsize_t n) {
  auto* m = static_cast<TiffMemory*>(h);
  if (!m->input.empty() || n < 0) return -1;
  try {
    if (m->pos + n > m->output.size()) m->output.resize(m->pos + n);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  std::memcpy(m->output.data() + m->pos, in, static_cast<std::size_t>(n));
  m->pos += n;
  return n;
}

toff_t mem_seek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<TiffMemory*>(h);
  const toff_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? data_size(*m) : 0;
  const auto delta = static_cast<std::int64_t>(off);
  if (delta < 0 && base < static_cast<toff_t>(-delta)) return static_cast<toff_t>(-1);
  m->pos = base + off;
  return m->pos;
}

int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return data_size(*static_cast<TiffMemory*>(h)); }
int mem_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void mem_unmap(thandle_t, tdata_t, toff_t) {}

int mem_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* m = static_cast<TiffMemory*>(user);
  if (m->message.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    m->message = module && *module ? std::string(module) + ": " + text : std::string(text);
  }
  return 1;
}
int mem_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

TIFF* open_tiff_memory(TiffMemory& memory, const char* mode, std::uint64_t max_alloc) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (!opts) {
    memory.message = "out of memory";
    return nullptr;
  }
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(max_alloc));
  TIFFOpenOptionsSetErrorHandlerExtR(opts, mem_error, &memory);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, mem_warning, &memory);
  TIFF* tif = TIFFClientOpenExt("image", mode, &memory, mem_read, mem_write, mem_seek, mem_close, mem_size,
                                mem_map, mem_unmap, opts);
  TIFFOpenOptionsFree(opts);
  if (!tif && memory.message.empty()) memory.message = "not a readable TIFF image";
  return tif;
}

}  // namespace quoril
