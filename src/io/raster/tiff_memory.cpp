#include "io/raster/tiff_memory.h"
#include "common/system_libraries/system_library.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/system_error.h"
#include "files/file_syscalls.h"

namespace quoril {

namespace {

std::uint64_t data_size(const TiffMemory& m) {
  if (m.fd >= 0) return m.file_size;
  return m.input.empty() ? m.output.size() : m.input.size();
}

tsize_t file_read(TiffMemory& m, tdata_t out, tsize_t n) {
  if (n <= 0 || m.pos >= m.file_size) return 0;
  const auto want = static_cast<std::size_t>(std::min<toff_t>(static_cast<toff_t>(n), m.file_size - m.pos));
  const ssize_t got = pread_fully(m.fd, std::span(static_cast<std::uint8_t*>(out), want), static_cast<off_t>(m.pos));
  if (got < 0) return -1;
  m.pos += static_cast<toff_t>(got);
  return static_cast<tsize_t>(got);
}

tsize_t file_write(TiffMemory& m, tdata_t in, tsize_t n) {
  if (n < 0) return -1;
  const auto* at = static_cast<const std::uint8_t*>(in);
  for (std::size_t done = 0; done < static_cast<std::size_t>(n);) {
    const ssize_t put = ::pwrite(m.fd, at + done, static_cast<std::size_t>(n) - done, static_cast<off_t>(m.pos + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (m.message.empty()) m.message = system_error_text(put < 0 ? errno : EIO);
      return -1;
    }
    done += static_cast<std::size_t>(put);
  }
  m.pos += static_cast<toff_t>(n);
  m.file_size = std::max<std::uint64_t>(m.file_size, m.pos);
  return n;
}

tsize_t mem_read(thandle_t h, tdata_t out, tsize_t n) {
  auto* m = static_cast<TiffMemory*>(h);
  if (m->fd >= 0) return file_read(*m, out, n);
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
  if (m->fd >= 0) return file_write(*m, in, n);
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
// The bytes being read are already in memory: the library reads each strip or tile where it
// lies rather than copying it into a buffer of its own first. Not a file (read a part at a
// time) nor what is being written.
int mem_map(thandle_t h, tdata_t* base, toff_t* size) {
  const auto* m = static_cast<const TiffMemory*>(h);
  if (m->fd >= 0 || m->input.empty()) return 0;
  *base = const_cast<std::uint8_t*>(m->input.data());  // only ever read through
  *size = static_cast<toff_t>(m->input.size());
  return 1;
}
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

TIFF* open_client(TiffMemory& memory, const char* mode, std::uint64_t max_alloc) {
  if (auto missing = load_system_libraries({SystemLibrary::Tiff})) {
    memory.message = "the TIFF library could not be loaded: " + *missing;
    return nullptr;
  }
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

}  // namespace

TIFF* open_tiff_memory(TiffMemory& memory, const char* mode, std::uint64_t max_alloc) {
  memory.fd = -1;
  return open_client(memory, mode, max_alloc);
}

TIFF* open_tiff_file(TiffMemory& memory, int fd, const char* mode, std::uint64_t max_alloc) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    memory.message = system_error_text(errno);
    return nullptr;
  }
  memory.input = {};
  memory.output.clear();
  memory.pos = 0;
  memory.file_size = mode[0] == 'r' ? static_cast<std::uint64_t>(st.st_size) : 0;
  memory.fd = fd;
  return open_client(memory, mode, max_alloc);
}

}  // namespace quoril
