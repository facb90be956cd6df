// Test-only helpers for ZIP fixtures: raw deflate, an archive writer that stores whatever
// header values a test asks for (so damaged archives can be made on purpose), and hex.
#pragma once

#include "io/native/container/zip_layout.h"
#include "support/text_bytes.h"

#include <stdlib.h>

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quoril::test {

using Bytes = std::vector<std::uint8_t>;

// Reads digits in pairs, high half first, and skips every character outside 0-9 and a-f, so
// fixtures may be spaced or broken over lines: "50 4b" gives the bytes 0x50 and 0x4b. Letters must
// be lowercase, since an uppercase one is skipped like a space. A last digit without a partner
// adds no byte.
inline Bytes from_hex(std::string_view hex) {
  Bytes out{};
  int nibble = -1;
  for (const char c : hex) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (v < 0) continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(nibble * 16 + v));
      nibble = -1;
    }
  }
  return out;
}

// Compresses in one call and throws if zlib does not finish. The result suits an entry with method
// 8.
inline Bytes deflate_raw(const Bytes& in) {
  z_stream s{};
  // Negative window bits make zlib write bare deflate data without its own header and checksum,
  // which is the form a ZIP entry holds.
  if (deflateInit2(&s, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // The bound depends on the settings given to deflateInit2, so it is asked for after that call. A
  // buffer this large lets the single Z_FINISH call reach Z_STREAM_END.
  Bytes out(deflateBound(&s, in.size()));
  s.next_in = const_cast<Bytef*>(in.data());
  s.avail_in = static_cast<uInt>(in.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  if (deflate(&s, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// One entry of a hand-made archive. Unset fields take the values a sound entry has.
struct RawZipEntry {
  std::string name{};
  Bytes data{};  // the stored (possibly compressed) bytes
  std::uint16_t method = 0;
  // A ZIP CRC covers the uncompressed bytes, so a sound compressed entry has to set this, and
  // `uncompressed` too.
  std::optional<std::uint32_t> crc{};           // default: CRC of `data`
  std::optional<std::uint32_t> uncompressed{};  // default: data size
  std::optional<std::uint32_t> compressed{};    // default: data size
  // Changes only the offset in the central directory; the local header stays where it was written.
  std::optional<std::uint32_t> local_offset{};  // default: where the local header was put
  bool corrupt_local_signature = false;
};

struct RawZipOptions {
  // Overrides the count in the end record without adding or dropping entries.
  std::optional<std::uint16_t> total{};  // default: the number of entries
  std::string comment{};
};

// Builds local headers with their data in one buffer and the central directory in another, then
// joins them and adds the end record. Values from an entry are written as given, with no check
// against the data.
inline Bytes make_raw_zip(const std::vector<RawZipEntry>& entries,
                          const RawZipOptions& options = {}) {
  Bytes local, central;
  // ZIP numbers are little-endian: 0x04034b50 goes out as 50 4b 03 04.
  auto put16 = [](Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto put32 = [&](Bytes& b, std::uint32_t v) {
    put16(b, static_cast<std::uint16_t>(v));
    put16(b, static_cast<std::uint16_t>(v >> 16));
  };
  for (const auto& e : entries) {
    // The local part opens the archive, so its length before this entry is also the entry's offset
    // in the finished file.
    const auto offset = static_cast<std::uint32_t>(local.size());
    const std::uint32_t crc = e.crc.value_or(zip_crc32(e.data));
    const auto size = e.compressed.value_or(static_cast<std::uint32_t>(e.data.size()));
    // Falls back to `size`, not to the data's length: with `compressed` set to 99 and three data
    // bytes, both headers say 99 for both sizes.
    const std::uint32_t full = e.uncompressed.value_or(size);
    const auto name_len = static_cast<std::uint16_t>(e.name.size());
    // The damaged signature differs from ZIP's 0x04034b50 by one in its first stored byte.
    put32(local, e.corrupt_local_signature ? 0x04034b51 : kZipLocalSignature);
    put16(local, 20); put16(local, 0); put16(local, e.method); put16(local, 0); put16(local, 0);
    put32(local, crc); put32(local, size); put32(local, full);
    put16(local, name_len); put16(local, 0);
    local.insert(local.end(), e.name.begin(), e.name.end());
    local.insert(local.end(), e.data.begin(), e.data.end());

    put32(central, kZipCentralSignature);
    put16(central, 20); put16(central, 20); put16(central, 0); put16(central, e.method);
    put16(central, 0); put16(central, 0);
    put32(central, crc); put32(central, size); put32(central, full);
    put16(central, name_len); put16(central, 0); put16(central, 0); put16(central, 0);
    put16(central, 0); put32(central, kZipExternalAttributes);
    put32(central, e.local_offset.value_or(offset));
    central.insert(central.end(), e.name.begin(), e.name.end());
  }
  Bytes out = local;
  out.insert(out.end(), central.begin(), central.end());
  const auto count = options.total.value_or(static_cast<std::uint16_t>(entries.size()));
  put32(out, kZipEndSignature);
  put16(out, 0); put16(out, 0); put16(out, count); put16(out, count);
  // The directory's size and offset come from the real buffers, so they stay right even when
  // entries carry false values.
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, static_cast<std::uint32_t>(local.size()));
  put16(out, static_cast<std::uint16_t>(options.comment.size()));
  out.insert(out.end(), options.comment.begin(), options.comment.end());
  return out;
}

// Whether Python's zipfile (testzip) and `unzip -t` both accept the archive; nothing when
// either tool is missing.
inline std::optional<bool> outside_checkers_accept(const Bytes& archive) {
  if (std::system("command -v python3 >/dev/null && command -v unzip >/dev/null") != 0)
    return std::nullopt;
  char dir_template[] = "/tmp/quoril-zip-check-XXXXXX";
  // Fills in the X characters in place, which is why the template is a writable array.
  if (::mkdtemp(dir_template) == nullptr) return std::nullopt;
  const std::filesystem::path dir = dir_template;
  const auto path = (dir / "doc.zip").string();
  // The stream is a temporary and closes at the end of this statement, so the whole file is on
  // disk before the tools open it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(archive.data()),
             static_cast<std::streamsize>(archive.size()));
  // testzip returns the name of the first bad entry, or None. An exception from opening the
  // archive also ends Python with a nonzero status, so it counts as a refusal.
  const std::string py =
      "python3 -c 'import zipfile,sys; r=zipfile.ZipFile(sys.argv[1]).testzip();"
      " sys.exit(0 if r is None else 1)' " + path;
  const std::string unzip = "unzip -tqq " + path + " >/dev/null";
  const bool ok = std::system(py.c_str()) == 0 && std::system(unzip.c_str()) == 0;
  std::filesystem::remove_all(dir);
  return ok;
}

}  // namespace quoril::test
