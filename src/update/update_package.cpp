#include "update/update_package.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sodium.h>
#include <unistd.h>
#include <lzma.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "common/unicode_text.h"
#include "common/system_error.h"
#include "files/bounded_read.h"
#include "files/file_syscalls.h"
#include "files/staged_write.h"
#include "update/address_rules.h"
#include "update/update_record.h"
#include "update/update_transfer.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t kBlock = 512;
constexpr std::string_view kTopFolder = "quoril";

StageError bad(std::string message) { return {StageError::Kind::BadUpdate, std::move(message)}; }
StageError cannot_write(std::string_view what) {
  return {StageError::Kind::CannotWrite, fmt::format("could not write the update into the staging folder ({})", what)};
}

// Where the archive's bytes come from: a gzip (or plain) file, or memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills `out` whole; false at the end of the data (short) or on an error (`error` set).
  virtual bool read_exact(std::uint8_t* out, std::size_t size, std::string& error) = 0;
};

class GzipFileSource final : public ByteSource {
 public:
  explicit GzipFileSource(gzFile file) : file_(file) {}
  ~GzipFileSource() override { gzclose(file_); }
  bool read_exact(std::uint8_t* out, std::size_t size, std::string& error) override {
    std::size_t done = 0;
    while (done < size) {
      const int n = gzread(file_, out + done, static_cast<unsigned>(std::min<std::size_t>(size - done, 1u << 20)));
      if (n < 0) {
        int code = 0;
        error = gzerror(file_, &code);
        return false;
      }
      if (n == 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  gzFile file_;
};

// An xz stream (the release archives' form), read from a file descriptor or from memory. The
// decoder's memory is capped: the streams the release script writes need a few MiB.
class XzSource final : public ByteSource {
 public:
  static constexpr std::uint64_t kMemoryLimit = 256ull << 20;
  XzSource(int fd, std::string_view memory) : fd_(fd), memory_(memory) {
    ok_ = lzma_stream_decoder(&stream_, kMemoryLimit, LZMA_CONCATENATED) == LZMA_OK;
  }
  ~XzSource() override {
    lzma_end(&stream_);
    if (fd_ >= 0) ::close(fd_);
  }
  XzSource(const XzSource&) = delete;
  XzSource& operator=(const XzSource&) = delete;
  bool read_exact(std::uint8_t* out, std::size_t size, std::string& error) override {
    if (!ok_) {
      error = "out of memory";
      return false;
    }
    stream_.next_out = out;
    stream_.avail_out = size;
    while (stream_.avail_out > 0) {
      if (finished_) return false;
      lzma_action action = LZMA_RUN;
      if (stream_.avail_in == 0 && !input_done_) refill(error);
      if (!error.empty()) return false;
      if (stream_.avail_in == 0 && input_done_) action = LZMA_FINISH;
      const lzma_ret r = lzma_code(&stream_, action);
      if (r == LZMA_STREAM_END) {
        finished_ = true;
        continue;
      }
      if (r == LZMA_MEMLIMIT_ERROR) {
        error = fmt::format("it needs more than {} MiB to unpack", kMemoryLimit >> 20);
        return false;
      }
      if (r == LZMA_BUF_ERROR && input_done_) return false;  // cut short
      if (r != LZMA_OK) {
        error = r == LZMA_MEM_ERROR ? "out of memory" : "its compressed data is damaged";
        return false;
      }
    }
    return true;
  }

 private:
  void refill(std::string& error) {
    if (fd_ < 0) {
      stream_.next_in = reinterpret_cast<const std::uint8_t*>(memory_.data());
      stream_.avail_in = memory_.size();
      input_done_ = true;
      return;
    }
    while (true) {
      const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = system_error_text(errno);
        return;
      }
      if (n == 0) input_done_ = true;
      stream_.next_in = buffer_.data();
      stream_.avail_in = static_cast<std::size_t>(n);
      return;
    }
  }

  int fd_ = -1;
  std::string_view memory_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool ok_ = false, input_done_ = false, finished_ = false;
  std::array<std::uint8_t, 64 * 1024> buffer_{};
};

// The xz stream's magic: its first six bytes.
constexpr std::array<std::uint8_t, 6> kXzMagic{0xFD, '7', 'z', 'X', 'Z', 0x00};
bool starts_as_xz(std::string_view head) {
  return head.size() >= kXzMagic.size() && std::memcmp(head.data(), kXzMagic.data(), kXzMagic.size()) == 0;
}

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  bool read_exact(std::uint8_t* out, std::size_t size, std::string&) override {
    if (bytes_.size() < size) return false;
    std::memcpy(out, bytes_.data(), size);
    bytes_.remove_prefix(size);
    return true;
  }

 private:
  std::string_view bytes_;
};

// An octal header field: digits, then spaces or NULs. GNU's base-256 form is refused.
std::optional<std::uint64_t> octal_field(const std::uint8_t* field, std::size_t size) {
  std::size_t i = 0;
  while (i < size && field[i] == ' ') ++i;
  std::uint64_t value = 0;
  bool digits = false;
  for (; i < size && field[i] >= '0' && field[i] <= '7'; ++i) {
    if (value > (UINT64_MAX >> 3)) return std::nullopt;
    value = value * 8 + (field[i] - '0');
    digits = true;
  }
  for (; i < size; ++i)
    if (field[i] != ' ' && field[i] != 0) return std::nullopt;
  if (!digits) return std::nullopt;
  return value;
}

std::string_view text_field(const std::uint8_t* field, std::size_t size) {
  const auto* p = reinterpret_cast<const char*>(field);
  return std::string_view(p, strnlen(p, size));
}

bool header_checksum_ok(const std::array<std::uint8_t, kBlock>& h) {
  const auto stored = octal_field(h.data() + 148, 8);
  if (!stored) return false;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? ' ' : h[i];
  return sum == *stored;
}

// The entry's path inside the top folder ("" for the top folder itself), or a refusal.
std::expected<std::string, StageError> inner_path(std::string_view full, bool directory, std::size_t max_bytes) {
  auto unsafe = [&] { return std::unexpected(bad(fmt::format("the update archive held an unsafe path ({})", full))); };
  if (full.empty() || full.size() > max_bytes || full.front() == '/') return unsafe();
  std::string_view path = full;
  if (directory && path.ends_with('/')) path.remove_suffix(1);
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return unsafe();
    parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  if (parts.front() != kTopFolder) return unsafe();
  std::string inner;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (!inner.empty()) inner += '/';
    inner += parts[i];
  }
  if (inner.empty() && !directory) return unsafe();
  return inner;
}

// What the walk does with each entry: folders and files (whose bytes arrive in pieces).
struct EntrySink {
  std::function<std::optional<StageError>(const std::string& path)> folder;
  std::function<std::optional<StageError>(const std::string& path, bool executable)> file_begin;
  std::function<std::optional<StageError>(const std::uint8_t* data, std::size_t size)> file_data;
  std::function<std::optional<StageError>()> file_end;
};

std::expected<std::uint64_t, StageError> walk_archive(ByteSource& source, const ArchiveLimits& limits, EntrySink& sink) {
  std::array<std::uint8_t, kBlock> h{};
  std::uint64_t entries = 0, unpacked = 0;
  std::set<std::string> seen;
  bool has_program = false, has_version = false;
  std::string error;
  auto damaged = [&](std::string_view why) {
    return std::unexpected(bad(error.empty() ? fmt::format("the update archive was damaged ({})", why)
                                             : fmt::format("the update archive could not be read ({})", error)));
  };
  std::vector<std::uint8_t> buffer(64 * 1024);
  while (true) {
    if (!source.read_exact(h.data(), kBlock, error)) return damaged("it ends before its closing blocks");
    if (std::all_of(h.begin(), h.end(), [](std::uint8_t b) { return b == 0; })) break;
    if (!header_checksum_ok(h)) return damaged("a header's checksum does not match");
    const std::string_view magic = text_field(h.data() + 257, 6);
    if (magic != "ustar" && magic != "ustar ") return damaged("a header is not in the ustar form");
    if (++entries > limits.max_entries)
      return std::unexpected(bad(fmt::format("the update archive held more than {} entries", limits.max_entries)));
    const std::string_view name = text_field(h.data(), 100);
    const std::string_view prefix = magic == "ustar" ? text_field(h.data() + 345, 155) : std::string_view();
    const std::string full = prefix.empty() ? std::string(name) : fmt::format("{}/{}", prefix, name);
    const auto size = octal_field(h.data() + 124, 12);
    const auto mode = octal_field(h.data() + 100, 8);
    if (!size || !mode) return damaged("a header's size or mode is unreadable");
    const char type = static_cast<char>(h[156]);
    const bool directory = type == '5';
    if (!directory && type != '0' && type != '\0')
      return std::unexpected(bad(fmt::format("the update archive held something other than files and folders ({})", full)));
    auto path = inner_path(full, directory, limits.max_path_bytes);
    if (!path) return std::unexpected(path.error());
    if (!seen.insert(*path).second)
      return std::unexpected(bad(fmt::format("the update archive listed {} twice", full)));
    if (directory) {
      if (*size != 0) return damaged("a folder has contents");
      if (!path->empty())
        if (auto e = sink.folder(*path)) return std::unexpected(*e);
      continue;
    }
    if (*size > limits.max_unpacked_bytes - unpacked)
      return std::unexpected(bad(fmt::format("the update archive unpacks to more than {} bytes", limits.max_unpacked_bytes)));
    unpacked += *size;
    has_program = has_program || *path == "bin/quoril";
    has_version = has_version || *path == "share/quoril/version";
    if (auto e = sink.file_begin(*path, (*mode & 0111) != 0)) return std::unexpected(*e);
    std::uint64_t left = *size;
    while (left > 0) {
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
      if (!source.read_exact(buffer.data(), take, error)) return damaged("a file is cut short");
      if (auto e = sink.file_data(buffer.data(), take)) return std::unexpected(*e);
      left -= take;
    }
    if (auto e = sink.file_end()) return std::unexpected(*e);
    if (const std::size_t pad = static_cast<std::size_t>((kBlock - *size % kBlock) % kBlock); pad > 0)
      if (!source.read_exact(buffer.data(), pad, error)) return damaged("a file is cut short");
  }
  if (!has_program) return std::unexpected(bad("the update archive did not contain Quoril; it was not used"));
  if (!has_version) return std::unexpected(bad("the update archive did not declare a version; it was not used"));
  return unpacked;
}

// ELF identity: class, byte order and machine, as the first 20 bytes of a program give them.
struct ElfKind {
  std::uint8_t elf_class = 0, byte_order = 0;
  std::uint16_t machine = 0;
  bool operator==(const ElfKind&) const = default;
};

std::optional<ElfKind> elf_kind_of(const fs::path& program) {
  const int fd = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::array<std::uint8_t, 20> h{};
  const ssize_t n = ::pread(fd, h.data(), h.size(), 0);
  ::close(fd);
  if (n != static_cast<ssize_t>(h.size()) || h[0] != 0x7F || h[1] != 'E' || h[2] != 'L' || h[3] != 'F') return std::nullopt;
  const std::uint16_t type = h[5] == 2 ? static_cast<std::uint16_t>(h[16] << 8 | h[17]) : static_cast<std::uint16_t>(h[17] << 8 | h[16]);
  if (type != 2 && type != 3) return std::nullopt;  // an executable or a position-independent one
  const std::uint16_t machine = h[5] == 2 ? static_cast<std::uint16_t>(h[18] << 8 | h[19]) : static_cast<std::uint16_t>(h[19] << 8 | h[18]);
  return ElfKind{h[4], h[5], machine};
}

}  // namespace

std::expected<std::string, std::string> sha256_of_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  const UniqueFd file(fd);
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<std::uint8_t> buffer(64 * 1024);
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(system_error_text(errno));
    if (n == 0) break;
    crypto_hash_sha256_update(&state, buffer.data(), static_cast<unsigned long long>(n));
  }
  std::uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  return digest_to_hex(digest, sizeof digest);
}

bool digest_matches(std::string_view record_sha256, std::string_view file_sha256_hex) {
  std::string expected(trim_white_space(record_sha256));
  for (char& c : expected)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return expected == file_sha256_hex;
}

std::expected<std::uint64_t, StageError> scan_update_archive(std::string_view bytes, const ArchiveLimits& limits) {
  MemorySource plain(bytes);
  std::optional<XzSource> xz;
  if (starts_as_xz(bytes)) xz.emplace(-1, bytes);
  ByteSource& source = xz ? static_cast<ByteSource&>(*xz) : plain;
  EntrySink sink;
  sink.folder = [](const std::string&) { return std::optional<StageError>(); };
  sink.file_begin = [](const std::string&, bool) { return std::optional<StageError>(); };
  sink.file_data = [](const std::uint8_t*, std::size_t) { return std::optional<StageError>(); };
  sink.file_end = [] { return std::optional<StageError>(); };
  return walk_archive(source, limits, sink);
}

std::expected<void, StageError> unpack_update_archive(const fs::path& archive, const fs::path& destination,
                                                      const ArchiveLimits& limits) {
  const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(bad(fmt::format("the update archive could not be read ({})", system_error_text(errno))));
  // xz (what releases are packed as) by its magic; gzip or plain tar otherwise.
  std::array<char, kXzMagic.size()> head{};
  const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
  std::unique_ptr<ByteSource> source_holder;
  if (got == static_cast<ssize_t>(head.size()) && starts_as_xz(std::string_view(head.data(), head.size()))) {
    source_holder = std::make_unique<XzSource>(fd, std::string_view());
  } else {
    gzFile gz = gzdopen(fd, "rb");
    if (!gz) {
      ::close(fd);
      return std::unexpected(bad("the update archive could not be read (out of memory)"));
    }
    source_holder = std::make_unique<GzipFileSource>(gz);
  }
  ByteSource& source = *source_holder;
  FileSyscalls& sys = file_syscalls();
  std::error_code ec;
  if (!fs::create_directory(destination, ec) || ec)
    return std::unexpected(cannot_write(ec ? ec.message() : "the folder already exists"));
  std::vector<fs::path> folders{destination};
  UniqueFd current;
  auto sync_path = [&](const fs::path& p) -> std::optional<StageError> {
    const int d = sys.openat(AT_FDCWD, p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (d < 0) return cannot_write(system_error_text(errno));
    const UniqueFd dir(d);
    if (const int e = sync_fully(dir.get())) return cannot_write(system_error_text(e));
    return std::nullopt;
  };
  auto make_parents = [&](const fs::path& p) -> std::optional<StageError> {
    std::error_code error;
    fs::create_directories(p, error);
    if (error) return cannot_write(error.message());
    return std::nullopt;
  };
  EntrySink sink;
  sink.folder = [&](const std::string& path) -> std::optional<StageError> {
    const fs::path p = destination / path;
    if (auto e = make_parents(p)) return e;
    folders.push_back(p);
    return std::nullopt;
  };
  sink.file_begin = [&](const std::string& path, bool executable) -> std::optional<StageError> {
    const fs::path p = destination / path;
    if (auto e = make_parents(p.parent_path())) return e;
    const int f = sys.openat(AT_FDCWD, p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, executable ? 0755 : 0644);
    if (f < 0) return cannot_write(system_error_text(errno));
    current = UniqueFd(f);
    return std::nullopt;
  };
  sink.file_data = [&](const std::uint8_t* data, std::size_t size) -> std::optional<StageError> {
    if (auto error = write_all(current.get(), std::span(data, size))) return cannot_write(*error);
    return std::nullopt;
  };
  sink.file_end = [&]() -> std::optional<StageError> {
    if (const int e = sync_fully(current.get())) return cannot_write(system_error_text(e));
    current.reset();
    return std::nullopt;
  };
  const auto walked = walk_archive(source, limits, sink);
  current.reset();
  if (!walked) return std::unexpected(walked.error());
  // Folders last, deepest first, so every name reaches the disk before the swap.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it)
    if (auto e = sync_path(*it)) return std::unexpected(*e);
  return {};
}

std::expected<void, std::string> check_version_is_newer(std::string_view version) {
  if (parse_release_version(version) > parse_release_version(running_version())) return {};
  return std::unexpected(fmt::format("the downloaded program is version {}, which is not newer than the installed {}; it was not used",
                                     version, running_version()));
}

std::expected<void, std::string> check_staged_release(const fs::path& staged_root, std::string_view offered_version) {
  const auto bytes = read_bounded_file(staged_root / "share/quoril/version", 256);
  const std::string_view text =
      bytes ? trim_white_space(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())) : std::string_view();
  if (text.empty() || !is_valid_release_version(text))
    return std::unexpected(std::string("the downloaded program does not declare a version; it was not used"));
  if (auto newer = check_version_is_newer(text); !newer) return newer;
  if (text != trim_white_space(offered_version))
    return std::unexpected(fmt::format("the downloaded program is version {}, but the update info offered {}; it was not used",
                                       text, offered_version));
  const auto own = elf_kind_of("/proc/self/exe");
  const auto staged = elf_kind_of(staged_root / "bin/quoril");
  if (!own || !staged || !(*own == *staged))
    return std::unexpected(std::string("the downloaded program is not built for this computer; it was not used"));
  if (::access((staged_root / "bin/quoril").c_str(), X_OK) != 0)
    return std::unexpected(std::string("the downloaded program cannot be run; it was not used"));
  return {};
}

}  // namespace quoril
