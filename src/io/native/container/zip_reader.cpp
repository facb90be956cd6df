/*
 * Walks a ZIP archive from the end record through the central directory to the entries, and yields
 * each one's bytes or the fault that stopped it. walk_zip_archive drives the work and
 * extract_entry checks one entry's place, declared size, length and CRC, while one extraction
 * budget shrinks across the whole walk. Bytes come through ZipSource, over memory or a file, which
 * remembers its first read failure so that callers can tell a failing file from a damaged archive.
 * An entry may instead go to a consumer through a ZipEntryReader, which can defer pieces and read
 * them in parallel while it still produces one CRC in entry order. The read_zip_archive functions
 * turn the walk's result into a plain list, or into one error.
 */
#include "io/native/container/zip_reader.h"
#include "common/numeric.h"

#include "common/memory_guard.h"
#include "common/system_error.h"
#include "common/utf8_lossy.h"
#include "files/file_syscalls.h"
#include "io/native/container/zip_layout.h"

#include "common/assert.h"

#include <fmt/format.h>
#include <tbb/parallel_for.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace quoril {

namespace {

// The central-directory fields the walker relies on; versions, flags, times and
// attributes are not examined.
struct CentralRecord {
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint32_t compressed = 0;
  std::uint32_t uncompressed = 0;
  // Counted from the start of the source, not of the underlying file; ZipSource adds its base.
  std::uint32_t local_offset = 0;
  std::vector<std::uint8_t> name;
  std::uint64_t end = 0;  // offset just past the record's name, extra field and comment
};

// Gives nothing both for a damaged record and for a failed read; the walker tells them apart by
// the source's failure.
std::optional<CentralRecord> read_central_record(ZipSource& in, std::uint64_t at) {
  const std::uint64_t len = in.size();
  // Testing at > len first keeps len - at from wrapping.
  if (at > len || len - at < kZipCentralHeaderSize) return std::nullopt;
  std::uint8_t p[kZipCentralHeaderSize];
  if (!in.read_at(at, p)) return std::nullopt;
  if (load_le32(p) != kZipCentralSignature) return std::nullopt;
  const std::uint64_t name_len = load_le16(p + 28);
  // The three variable parts follow the fixed 46 bytes: a record at 100 with an 8-byte name, a
  // 4-byte extra field and no comment ends at 100 + 46 + 12 = 158, where the next one begins.
  const std::uint64_t tail = name_len + load_le16(p + 30) + load_le16(p + 32);
  if (len - at - kZipCentralHeaderSize < tail) return std::nullopt;
  CentralRecord r;
  r.method = load_le16(p + 10);
  r.crc = load_le32(p + 16);
  r.compressed = load_le32(p + 20);
  r.uncompressed = load_le32(p + 24);
  r.local_offset = load_le32(p + 42);
  r.name.resize(name_len);
  if (!in.read_at(at + kZipCentralHeaderSize, r.name)) return std::nullopt;
  r.end = at + kZipCentralHeaderSize + tail;
  return r;
}

// What `first` and `second` mean depends on the kind: they are the numbers
// describe_zip_entry_fault puts into that kind's message, in that order.
ZipEntryFault make_fault(ZipEntryFaultKind kind, std::uint64_t first = 0,
                         std::uint64_t second = 0, std::string text = {}) {
  return ZipEntryFault{kind, first, second, std::move(text)};
}

// A buffer of `size` bytes, or the entry's memory fault.
std::expected<std::vector<std::uint8_t>, ZipEntryFault> entry_buffer(std::uint64_t size) {
  std::vector<std::uint8_t> out;
  try {
    // A refusal and a failed resize end in the same fault, which carries the size that was asked
    // for.
    if (!allocation_may_succeed(size)) throw std::bad_alloc();
    out.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return std::unexpected(make_fault(ZipEntryFaultKind::OutOfMemory, size));
  }
  return out;
}

// The entry's bytes (none for an entry its consumer took), or its fault. `streamed` is the
// consumer for this entry, if any, and `index` its place in the walk.
std::expected<std::vector<std::uint8_t>, ZipEntryFault> extract_entry(
    ZipSource& in, const CentralRecord& r, std::uint64_t& archive_budget,
    ZipStreamedEntries* streamed, std::size_t index) {
  using K = ZipEntryFaultKind;
  const std::uint64_t len = in.size();
  const std::uint64_t local = r.local_offset;
  std::uint8_t h[kZipLocalHeaderSize];
  // Clamping the offset to the length makes an offset past the end leave 0 bytes, which fails the
  // size test, where a plain subtraction would wrap to a huge number.
  if (len - std::min(len, local) < kZipLocalHeaderSize || !in.read_at(local, h) ||
      load_le32(h) != kZipLocalSignature)
    return std::unexpected(make_fault(K::CorruptLocalHeader));
  // The name and extra lengths come from the local header, because its extra field may differ in
  // length from the central one. Sizes, method and CRC come from the central record. With a local
  // offset of 0, a 10-byte name and no extra field, the data starts at 40.
  const std::uint64_t data_start =
      local + kZipLocalHeaderSize + load_le16(h + 26) + load_le16(h + 28);
  if (data_start > len || len - data_start < r.compressed)
    return std::unexpected(make_fault(K::RunsPastFile));

  // Takes the declared size from the budget all entries share, before memory is set aside for the
  // output. An entry that fails later does not give its share back.
  auto charge = [&](std::uint64_t declared) -> std::optional<ZipEntryFault> {
    if (declared > archive_budget)
      return make_fault(K::ArchiveBudgetExceeded, declared, archive_budget);
    archive_budget -= declared;
    return std::nullopt;
  };

  std::vector<std::uint8_t> out;
  if (r.method == kZipMethodStored) {
    if (r.compressed != r.uncompressed)
      return std::unexpected(make_fault(K::StoredSizeMismatch, r.compressed, r.uncompressed));
    if (auto fault = charge(r.uncompressed)) return std::unexpected(*fault);
    if (streamed) {
      // Parsed straight from the source; the checksum covers what the parser read and the
      // rest, so a damaged entry's parse is dropped like its bytes would be.
      ZipEntryReader reader(in, data_start, r.uncompressed);
      streamed->consume(index, reader);
      // skip_rest has to run before crc(): until then the checksum lacks the bytes the consumer
      // left and the pieces it deferred but never read. The consumer has already run when a
      // mismatch shows, so its result counts only if the walk marks the item as streamed.
      if (!reader.skip_rest() || reader.crc() != r.crc)
        return std::unexpected(make_fault(K::BadChecksum));
      return out;
    }
    auto buffer = entry_buffer(r.uncompressed);
    if (!buffer) return std::unexpected(buffer.error());
    out = std::move(*buffer);
    if (!in.read_at(data_start, out)) return std::unexpected(make_fault(K::RunsPastFile));
  } else if (r.method == kZipMethodDeflate) {
    // The bound grows with the compressed size, so a tiny entry cannot claim a huge output; it is
    // tested before the archive's budget is touched.
    const std::uint64_t limit = saturating_add(r.compressed, kZipExtractionAllowance);
    if (r.uncompressed > limit)
      return std::unexpected(make_fault(K::EntryBudgetExceeded, r.uncompressed, limit));
    if (auto fault = charge(r.uncompressed)) return std::unexpected(*fault);
    auto stored = entry_buffer(r.compressed);
    if (!stored) return std::unexpected(stored.error());
    if (!in.read_at(data_start, *stored)) return std::unexpected(make_fault(K::RunsPastFile));
    // A cap of 0 would give inflate no output buffer to work with, so an entry declared empty gets
    // one byte of room. Should that byte be filled, the length test below rejects the entry.
    auto inflated = inflate_raw_capped(*stored, std::max<std::uint64_t>(r.uncompressed, 1));
    if (!inflated) return std::unexpected(make_fault(K::InflateFailed, 0, 0, inflated.error()));
    out = std::move(*inflated);
  } else {
    return std::unexpected(make_fault(K::UnsupportedMethod, r.method));
  }
  // Catches output that is shorter than declared; longer output has mostly been stopped by the cap
  // already.
  if (out.size() != r.uncompressed)
    return std::unexpected(make_fault(K::WrongLength, out.size(), r.uncompressed));
  if (zip_crc32(out) != r.crc) return std::unexpected(make_fault(K::BadChecksum));
  // A deflated entry reaches its consumer only after its length and CRC have matched, unlike a
  // stored one, which is checked while it is consumed.
  if (streamed) {
    ZipEntryReader reader(out);
    streamed->consume(index, reader);
    return std::vector<std::uint8_t>{};
  }
  return out;
}

std::string zlib_message(const z_stream& s, int code, const char* fallback) {
  if (s.msg != nullptr) return s.msg;
  if (code == Z_MEM_ERROR) return "out of memory";
  return fallback;
}

}  // namespace

// The texts are worded to follow an entry's name, as in "ZIP entry a.png fails its checksum".
std::string describe_zip_entry_fault(const ZipEntryFault& f) {
  using K = ZipEntryFaultKind;
  switch (f.kind) {
    case K::CorruptLocalHeader: return "corrupt local header";
    case K::RunsPastFile: return "runs past the file";
    case K::StoredSizeMismatch:
      return fmt::format("stores {} bytes but declares {}", f.first, f.second);
    case K::EntryBudgetExceeded:
      return fmt::format("declares {} extracted bytes, per-entry extraction budget is {}",
                         f.first, f.second);
    case K::ArchiveBudgetExceeded:
      return fmt::format(
          "declares {} extracted bytes, archive extraction budget has {} remaining", f.first,
          f.second);
    case K::UnsupportedMethod: return fmt::format("unsupported method {}", f.first);
    case K::InflateFailed: return fmt::format("failed to inflate: {}", f.text);
    case K::OutOfMemory: return fmt::format("needs {} bytes, more than the memory available", f.first);
    case K::WrongLength:
      return fmt::format("decompressed to {} bytes, expected {}", f.first, f.second);
    case K::BadChecksum: return "fails its checksum";
  }
  return {};
}

namespace {

// window_bits selects the wrapping zlib expects. Both sizes must fit uInt because zlib's avail_in
// and avail_out have that type.
std::expected<std::vector<std::uint8_t>, std::string> inflate_capped(std::span<const std::uint8_t> compressed,
                                                                     std::uint64_t cap, int window_bits) {
  if (compressed.size() > std::numeric_limits<uInt>::max() ||
      cap > std::numeric_limits<uInt>::max())
    return std::unexpected("entry is too large for the decompressor");
  // The zeroed stream has null allocator pointers, which makes zlib use its default ones.
  z_stream s{};
  int code = inflateInit2(&s, window_bits);
  if (code != Z_OK) return std::unexpected(zlib_message(s, code, "could not start"));
  // Declared only after inflateInit2 has succeeded, so that every return from here on releases
  // zlib's state.
  struct End {
    z_stream* s;
    ~End() { inflateEnd(s); }
  } end{&s};

  // The output grows with what inflate really produces, so an entry that declares a large
  // size but holds little costs only what it holds.
  std::vector<std::uint8_t> out;
  // Starts at four times the input but at least 65,536, and never above the cap: 1,000 bytes in
  // with a cap of 1,000,000 start at 65,536, 100,000 bytes in start at 400,000, and a cap of 500
  // starts at 500.
  std::uint64_t capacity =
      std::min<std::uint64_t>(cap, std::max<std::uint64_t>(65536, compressed.size() * 4ull));
  s.next_in = const_cast<Bytef*>(compressed.data());
  s.avail_in = static_cast<uInt>(compressed.size());
  for (;;) {
    if (!allocation_may_succeed(capacity))
      return std::unexpected("not enough memory to inflate the entry");
    try {
      out.resize(capacity);
    } catch (const std::bad_alloc&) {
      return std::unexpected("not enough memory to inflate the entry");
    }
    // resize may have moved the buffer, so the write position is worked out anew each round from
    // the bytes produced so far.
    s.next_out = out.data() + s.total_out;
    s.avail_out = static_cast<uInt>(capacity - s.total_out);
    // With Z_FINISH, running out of output room gives Z_BUF_ERROR, which is not fatal: the same
    // stream goes on once it has more room.
    code = inflate(&s, Z_FINISH);
    if (code == Z_STREAM_END) break;
    if (code != Z_BUF_ERROR && code != Z_OK)
      return std::unexpected(zlib_message(s, code, "corrupt data"));
    // Room was left over but the stream did not end, so it was the input that ran out.
    if (s.avail_out != 0) return std::unexpected("unexpected end of compressed data");
    if (capacity < cap) {
      // Grows from 65,536 to 131,072 and so on, with the last step cut to the cap.
      capacity = std::min<std::uint64_t>(cap, capacity * 2);
      continue;
    }
    // The output is full at the cap but the stream has not ended: it ends now (only its
    // end-of-block code is left) or it holds more than the cap allows.
    std::uint8_t probe = 0;
    // With a cap of 500, a stream of exactly 500 bytes ends here with the probe untouched, while
    // one of 501 bytes fills the probe and is refused.
    s.next_out = &probe;
    s.avail_out = 1;
    code = inflate(&s, Z_FINISH);
    if (s.avail_out == 0)
      return std::unexpected(fmt::format("output exceeds the limit of {} bytes", cap));
    if (code == Z_BUF_ERROR) return std::unexpected("unexpected end of compressed data");
    if (code != Z_STREAM_END) return std::unexpected(zlib_message(s, code, "corrupt data"));
    break;
  }
  // Trims the unused room; total_out is within the cap, because a filled probe has already
  // returned an error.
  out.resize(s.total_out);
  return out;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> inflate_raw_capped(
    std::span<const std::uint8_t> compressed, std::uint64_t cap) {
  // Negative window bits mean raw deflate, the form ZIP entries hold: it has no header or checksum
  // of its own, so the caller has to check the CRC.
  return inflate_capped(compressed, cap, -MAX_WBITS);
}

std::expected<std::vector<std::uint8_t>, std::string> inflate_gzip_capped(
    std::span<const std::uint8_t> compressed, std::uint64_t cap) {
  // Adding 16 makes zlib expect a gzip header and trailer, and check the trailer's CRC and length
  // itself.
  return inflate_capped(compressed, cap, 16 + MAX_WBITS);
}

// Keeps a view, not a copy, so the bytes must outlive the source.
ZipSource ZipSource::over_bytes(std::span<const std::uint8_t> bytes) {
  ZipSource s;
  s.bytes_ = bytes;
  s.size_ = bytes.size();
  return s;
}

// `base` lets the archive start inside a larger file: with a base of 1,000, offset 10 reads the
// file at 1,010.
ZipSource ZipSource::over_file(int fd, std::uint64_t base, std::uint64_t size) {
  ZipSource s;
  s.fd_ = fd;
  s.base_ = base;
  s.size_ = size;
  return s;
}

bool ZipSource::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
  // A request outside the source returns false without recording a failure: that is a damaged
  // archive, not a failing file.
  if (offset > size_ || size_ - offset < out.size()) return false;
  if (out.empty()) return true;
  // After one failed file read the later ones are refused too, so a walk does not carry on over a
  // failing file.
  if (fd_ >= 0 && failure_) return false;
  if (auto failed = read_piece_at(offset, out)) {
    keep_failure(std::move(*failed));
    return false;
  }
  return true;
}

// Changes no member and returns the error text instead of keeping it, which lets read_deferred
// call it from several threads. It does not check the range; callers must have done so.
std::optional<std::string> ZipSource::read_piece_at(std::uint64_t offset,
                                                    std::span<std::uint8_t> out) const {
  if (fd_ < 0) {
    if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return std::nullopt;
  }
  // pread takes its position as an argument, so parallel reads do not disturb one another through
  // a shared file position.
  const ssize_t n = pread_fully(fd_, out, base_ + offset);
  if (n < 0) return system_error_text(errno);
  // The file shrank after it was measured: its end came early.
  if (static_cast<std::size_t>(n) < out.size()) return std::string("the file ended early");
  return std::nullopt;
}

void ZipSource::keep_failure(std::string text) {
  // The first failure stays, since later ones may only follow from it.
  if (!failure_) failure_ = std::move(text);
}

namespace {
constexpr std::size_t kEntryReadBuffer = 65536;
}  // namespace

ZipEntryReader::ZipEntryReader(ZipSource& source, std::uint64_t offset, std::uint64_t size)
    : source_(&source), offset_(offset), size_(size) {}

ZipEntryReader::ZipEntryReader(std::span<const std::uint8_t> bytes)
    : bytes_(bytes), size_(bytes.size()) {}

bool ZipEntryReader::read(std::span<std::uint8_t> out) {
  // A request for more than is left fails whole: nothing is copied and the position stays.
  if (out.size() > remaining()) return false;
  if (!source_) {
    std::memcpy(out.data(), bytes_.data() + done_, out.size());
  } else {
    // Buffered bytes go first, then a large rest is read straight into `out` and a small one
    // through a refilled buffer. In an entry of 100,000 bytes, a read of 8 buffers 65,536; a
    // following read of 70,000 takes the 65,528 left there and refills with the last 34,464, of
    // which it uses 4,472.
    std::size_t filled = std::min(out.size(), buffer_end_ - buffer_at_);
    if (filled != 0) std::memcpy(out.data(), buffer_.data() + buffer_at_, filled);
    buffer_at_ += filled;
    const std::size_t rest = out.size() - filled;
    const std::uint64_t at = offset_ + done_ + filled;
    if (rest >= kEntryReadBuffer) {
      if (!source_->read_at(at, out.subspan(filled))) return false;
    } else if (rest != 0) {
      if (buffer_.empty()) buffer_.resize(kEntryReadBuffer);
      // The refill stops at the entry's end, so the buffer does not hold bytes of whatever
      // follows. It covers `rest`, because the request was checked against remaining().
      const std::size_t take =
          static_cast<std::size_t>(std::min<std::uint64_t>(kEntryReadBuffer, size_ - done_ - filled));
      if (!source_->read_at(at, std::span(buffer_.data(), take))) return false;
      std::memcpy(out.data() + filled, buffer_.data(), rest);
      buffer_at_ = rest;
      buffer_end_ = take;
    }
  }
  done_ += out.size();
  add_to_crc(out);
  return true;
}

void ZipEntryReader::add_to_crc(std::span<const std::uint8_t> bytes) {
  // Sequential reads extend one run until a deferred piece comes between; a new run then starts,
  // so crc_pieces_ stays in entry order.
  if (crc_pieces_.empty() || crc_pieces_.back().deferred) crc_pieces_.push_back({});
  CrcPiece& piece = crc_pieces_.back();
  piece.crc = zip_crc32(bytes, piece.crc);
  piece.length += bytes.size();
}

// A deferred piece counts with a CRC of 0 until it is read, so the result stands for the entry
// only after read_deferred or skip_rest has filled it in.
std::uint32_t ZipEntryReader::crc() const {
  std::uint32_t crc = 0;
  for (const CrcPiece& piece : crc_pieces_) crc = zip_crc32_combine(crc, piece.crc, piece.length);
  return crc;
}

void ZipEntryReader::defer(std::uint64_t size) {
  QUORIL_ASSERT(size <= remaining(), "a deferred piece lies inside its entry");
  if (size == 0) return;
  // The index is taken before the push below, so it names the element that push adds. That
  // placeholder holds the piece's place and length in the checksum.
  deferred_.push_back({crc_pieces_.size(), done_, size});
  crc_pieces_.push_back({0, size, true});
  // Bytes already in the buffer are stepped over there; the piece is read again whole.
  const std::size_t buffered = buffer_end_ - buffer_at_;
  // With 100 bytes buffered, deferring 300 uses up the buffer and moves the position by 300, so
  // the next read goes to the source past the piece; deferring 30 leaves 70 buffered bytes for the
  // next read.
  buffer_at_ += static_cast<std::size_t>(std::min<std::uint64_t>(size, buffered));
  done_ += size;
}

bool ZipEntryReader::read_deferred(
    const std::function<std::span<std::uint8_t>(std::size_t)>& destination) {
  // Taking the list out leaves the reader with none deferred, so a later skip_rest does not read
  // these pieces again.
  std::vector<DeferredPiece> pieces = std::move(deferred_);
  deferred_.clear();
  if (pieces.empty()) return true;
  // read_piece_at checks no range, so the whole entry is checked against the source once, before
  // the tasks start.
  if (source_ && (source_->failure() || offset_ > source_->size() ||
                  source_->size() - offset_ < size_))
    return false;
  std::vector<std::optional<std::string>> failures(pieces.size());
  // Each task writes only its own failure slot, its own destination and its own CRC element.
  // `destination` is called from several threads in no fixed order, so it must cope with that.
  tbb::parallel_for(std::size_t{0}, pieces.size(), [&](std::size_t k) {
    const DeferredPiece& piece = pieces[k];
    const std::span<std::uint8_t> out = destination(k);
    QUORIL_ASSERT(out.size() == piece.length, "a deferred piece fills exactly its buffer");
    if (source_) {
      failures[k] = source_->read_piece_at(offset_ + piece.at, out);
      if (failures[k]) return;
    } else {
      std::memcpy(out.data(), bytes_.data() + piece.at, out.size());
    }
    crc_pieces_[piece.crc_piece].crc = zip_crc32(out);
  });
  // Failures are gathered after all tasks have ended, in piece order, so keep_failure needs no
  // lock and the text does not depend on which thread failed first.
  for (auto& failure : failures) {
    if (failure) {
      source_->keep_failure(std::move(*failure));
      return false;
    }
  }
  return true;
}

bool ZipEntryReader::skip_rest() {
  std::vector<std::uint8_t> scratch;
  // Pieces deferred but never read (the parse stopped at a fault) still count for the
  // checksum: they are read through a small buffer, one after another.
  for (const DeferredPiece& piece : std::exchange(deferred_, {})) {
    std::uint32_t crc = 0;
    // A piece of 150,000 bytes is read in steps of 65,536, 65,536 and 18,928, each continuing the
    // piece's CRC, which then goes to its reserved place.
    for (std::uint64_t at = 0; at < piece.length;) {
      if (scratch.empty()) scratch.resize(kEntryReadBuffer);
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.length - at, scratch.size()));
      const std::span<std::uint8_t> out(scratch.data(), n);
      if (source_) {
        if (!source_->read_at(offset_ + piece.at + at, out)) return false;
      } else {
        std::memcpy(out.data(), bytes_.data() + piece.at + at, n);
      }
      crc = zip_crc32(out, crc);
      at += n;
    }
    crc_pieces_[piece.crc_piece].crc = crc;
  }
  // The rest goes through read(), which adds it to the checksum.
  while (remaining() != 0) {
    if (scratch.empty()) scratch.resize(kEntryReadBuffer);
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining(), scratch.size()));
    if (!read(std::span(scratch.data(), n))) return false;
  }
  return true;
}

// When a file read fails inside the loop, the items gathered so far come back as a normal result,
// so the caller has to look at in.failure() before taking the list as complete.
std::expected<std::vector<ZipWalkItem>, std::string> walk_zip_archive(
    ZipSource& in, ZipFaultPolicy policy, ZipStreamedEntries* streamed) {
  const std::uint64_t len = in.size();
  if (len < kZipEndRecordSize) return std::unexpected("not a ZIP archive (too short)");
  // The end record lies within the last 65,557 bytes: an archive of 100,000 is searched from
  // 34,443 on.
  const std::uint64_t lowest = len > kZipEndSearchWindow ? len - kZipEndSearchWindow : 0;
  std::vector<std::uint8_t> window(static_cast<std::size_t>(len - lowest));
  if (!in.read_at(lowest, window)) return std::unexpected("not a ZIP archive (no end record)");
  std::optional<std::uint64_t> end_at;
  // Searches backwards from the last place the record fits, so the signature nearest the end wins.
  // The loop leaves at `lowest` before stepping down, since an unsigned 0 would wrap.
  for (std::uint64_t at = len - kZipEndRecordSize;; --at) {
    if (load_le32(window.data() + (at - lowest)) == kZipEndSignature) {
      end_at = at;
      break;
    }
    if (at == lowest) break;
  }
  if (!end_at) return std::unexpected("not a ZIP archive (no end record)");
  const std::uint8_t* end_record = window.data() + (*end_at - lowest);
  const std::uint16_t total = load_le16(end_record + 10);
  std::uint64_t at = load_le32(end_record + 16);
  // Releases the window before entries are extracted; end_record points into it and must not be
  // used after this.
  window = {};

  std::uint64_t archive_budget = saturating_add(len, kZipExtractionAllowance);
  std::vector<ZipWalkItem> items;
  for (std::uint32_t i = 0; i < total; ++i) {
    const auto record = read_central_record(in, at);
    // Tested before the missing record, so that a failing file is not reported as a corrupt
    // directory.
    if (in.failure()) return items;
    if (!record) return std::unexpected("corrupt ZIP central directory");
    // Moves on before the skip below, or a folder's record would be read again for the next entry.
    at = record->end;
    const auto& name = record->name;
    // A name ending in a slash marks a folder; it gets no item and costs no budget.
    if (!name.empty() && name.back() == '/') continue;
    ZipWalkItem item{utf8_lossy(name), {}, false};
    const bool stream = streamed && streamed->wants(item.name);
    // items.size() is the place this entry will have in the result. Folders do not count, so a
    // consumer can match the index it is given with the returned list.
    item.data = extract_entry(in, *record, archive_budget, stream ? streamed : nullptr,
                              items.size());
    if (in.failure()) return items;
    // Stays false when a consumer ran but the entry proved faulty, which tells the caller to drop
    // what the consumer made.
    item.streamed = stream && item.data.has_value();
    const bool faulty = !item.data.has_value();
    items.push_back(std::move(item));
    // The faulty item is already in the list, so under this policy it is the last one.
    if (faulty && policy == ZipFaultPolicy::StopAtFirstFault) break;
  }
  return items;
}

std::expected<std::vector<ZipWalkItem>, std::string> walk_zip_archive(
    std::span<const std::uint8_t> archive, ZipFaultPolicy policy) {
  ZipSource source = ZipSource::over_bytes(archive);
  return walk_zip_archive(source, policy);
}

namespace {

// Entries left out of a read: stepped over (their checksum still read), their bytes never kept.
class SkippedEntries final : public ZipStreamedEntries {
 public:
  // Only a reference is held, so the function must outlive this object.
  explicit SkippedEntries(const std::function<bool(std::string_view)>& keep) : keep_(keep) {}
  // Inverted on purpose: the walk streams what is "wanted", and here that is what the caller does
  // not keep.
  bool wants(std::string_view name) const override { return !keep_(name); }
  // The result can be ignored because extract_entry calls skip_rest again for a stored entry and
  // checks its CRC, and has checked a deflated one beforehand.
  void consume(std::size_t, ZipEntryReader& reader) override { (void)reader.skip_rest(); }

 private:
  const std::function<bool(std::string_view)>& keep_;
};

// Turns the first fault into an error for the whole read, so entries before it are dropped.
std::expected<std::vector<ContainerEntry>, std::string> container_entries(
    std::expected<std::vector<ZipWalkItem>, std::string> walked) {
  if (!walked) return std::unexpected(std::move(walked.error()));
  std::vector<ContainerEntry> entries;
  entries.reserve(walked->size());
  for (auto& item : *walked) {
    if (!item.data) {
      const ZipEntryFault& f = item.data.error();
      switch (f.kind) {
        case ZipEntryFaultKind::CorruptLocalHeader:
          return std::unexpected(fmt::format("corrupt ZIP local header for {}", item.name));
        case ZipEntryFaultKind::UnsupportedMethod:
          return std::unexpected(
              fmt::format("ZIP entry {} uses unsupported method {}", item.name, f.first));
        default:
          return std::unexpected(
              fmt::format("ZIP entry {} {}", item.name, describe_zip_entry_fault(f)));
      }
    }
    // Skipped entries carry no bytes and would otherwise look like empty ones.
    if (!item.streamed) entries.push_back({std::move(item.name), std::move(*item.data)});
  }
  return entries;
}

}  // namespace

std::expected<std::vector<ContainerEntry>, std::string> read_zip_archive(
    std::span<const std::uint8_t> archive) {
  return container_entries(walk_zip_archive(archive, ZipFaultPolicy::StopAtFirstFault));
}

std::expected<std::vector<ContainerEntry>, std::string> read_zip_archive(
    ZipSource& source, const std::function<bool(std::string_view)>& keep) {
  // If a read from the file fails midway, the entries read before it come back without an error;
  // the caller has to check source.failure().
  SkippedEntries skipped(keep);
  return container_entries(walk_zip_archive(source, ZipFaultPolicy::StopAtFirstFault, &skipped));
}

// With duplicate names the first entry wins. The span points into `entries`, so it lasts only as
// long as that entry's data stays unchanged.
std::optional<std::span<const std::uint8_t>> find_zip_entry(
    const std::vector<ContainerEntry>& entries, std::string_view name) {
  for (const auto& e : entries)
    if (e.name == name) return std::span<const std::uint8_t>(e.data);
  return std::nullopt;
}

}  // namespace quoril
