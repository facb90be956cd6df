/*
 * Builds small containers and bare streams in memory, damages them at known byte offsets, and
 * checks which ones verify_staged_document accepts and with what exact text it refuses the rest.
 * The builders feed verify_bytes, which puts the bytes in a temporary file and hands over the open
 * descriptor. The descriptor's position matters as much as its content, because the check takes it
 * as the number of bytes written. Patches rely on the fixed ZIP field offsets and on the layout
 * the writer gives these inputs, so a change to either moves the targets.
 */
#include "io/native/container/container_verify.h"
#include "io/native/container/container_writer.h"
#include "io/native/container/zip_layout.h"
#include "io_native/zip_test_support.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

namespace quoril {
namespace {

using test::Bytes;
using test::bytes_of;

// The header is the eight-byte stamp followed by the version in little-endian order, so version 70
// gives 46 00 00 00. The default body is just a word and no real record, which works because the
// check never decodes the record.
Bytes stamped(std::uint32_t version, std::string_view body = "record") {
  Bytes m = bytes_of("MORVINEL");
  for (int i = 0; i < 4; ++i) m.push_back(static_cast<std::uint8_t>(version >> (8 * i)));
  m.insert(m.end(), body.begin(), body.end());
  return m;
}

// With the stream the central directory has three records: 0 is mimetype, 1 is manifest.bin and 2
// is the stream. The tests that touch record 2 need the stream to be present.
Bytes container(std::uint32_t manifest_version = 70, bool with_stream = true) {
  std::vector<ContainerTileStream> streams;
  if (with_stream) streams.push_back({TileFolder::Layers, 7, {{0, Bytes{1, 2, 3}}}});
  return *assemble_native_container(stamped(manifest_version), streams, std::nullopt);
}

// Writes the bytes to a fresh file and runs the check with the file positioned at `written`
// (the file's length unless given).
std::expected<void, std::string> verify_bytes(const Bytes& bytes,
                                              std::optional<off_t> written = std::nullopt) {
  // This must be a writable array, since mkstemp replaces the X characters in place.
  char name[] = "/tmp/quoril-verify-XXXXXX";
  const int fd = ::mkstemp(name);
  // EXPECT is used because gtest's ASSERT macros return void and cannot stand in a function that
  // returns a value.
  EXPECT_GE(fd, 0);
  ::unlink(name);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::lseek(fd, written.value_or(static_cast<off_t>(bytes.size())), SEEK_SET);
  auto result = verify_staged_document(fd);
  ::close(fd);
  return result;
}

// Expected texts go through the same helper as the code under test, so the table pins only the
// reason. The full sentence is spelled out once, in ComparesTheWrittenLengthWithTheFile.
std::string failure(std::string_view reason) { return read_back_failure(reason); }

// Offsets in the container built above.
constexpr std::size_t kManifestHeader = 58;
// A ZIP local header has 30 fixed bytes before the name. The first entry takes 30 + 8 for its name
// + 20 for its payload, which is why the second header starts at 58.
constexpr std::size_t kManifestName = kManifestHeader + 30;
constexpr std::size_t kManifestData = kManifestName + 12;

// The end record is 22 bytes when it has no comment, and its directory offset field starts at byte
// 16, hence 6 from the end. Call this before anything is appended to the file.
std::size_t central_offset(const Bytes& b) { return load_le32(b.data() + b.size() - 6); }
// Steps over i records by adding the 46 fixed bytes and the name length at offset 28. Extra field
// and comment lengths are not added, so the records passed over must have neither.
std::size_t central_record(const Bytes& b, int i) {
  std::size_t p = central_offset(b);
  for (int k = 0; k < i; ++k) p += 46 + load_le16(b.data() + p + 28);
  return p;
}

TEST(ReadBack, AcceptsWhatTheSaveWrites) {
  EXPECT_TRUE(verify_bytes(container()));
  EXPECT_TRUE(verify_bytes(container(70, false))) << "only the two required entries";
  // A bare stream of twelve bytes passes for old and current versions alike, as nothing after the
  // version is looked at.
  for (const std::uint32_t v : {1u, 24u, 70u}) EXPECT_TRUE(verify_bytes(stamped(v, ""))) << v;
  Bytes odd_stream_name = container();
  odd_stream_name[central_record(odd_stream_name, 2) + 46] = '?';
  EXPECT_TRUE(verify_bytes(odd_stream_name)) << "later records are checked for extent only";
}

// Each case starts from a valid input and breaks one thing, so the reason reported belongs to that
// damage. Where a field has a twin, both are changed together to get past the comparison of the
// two and reach the later check.
TEST(ReadBack, RefusesDamageWithItsReason) {
  using Patch = std::function<void(Bytes&)>;
  const auto put16 = [](Bytes& b, std::size_t at, std::uint16_t v) { store_le16(b.data() + at, v); };
  const auto put32 = [](Bytes& b, std::size_t at, std::uint32_t v) { store_le32(b.data() + at, v); };
  // Held in a variable because the short file case needs both iterators from the same object. Its
  // 45 bytes cover the first header and name (38) and only 7 of the 20 payload bytes.
  const Bytes full = container();
  const struct {
    const char* what;
    Bytes base;
    Patch patch;
    std::string reason;
  } cases[] = {
      {"other header", bytes_of("PK\x05\x06 not a header"), {}, "it does not start with a Quoril header"},
      {"too short for a header", bytes_of("MORV"), {}, "it does not start with a Quoril header"},
      {"stream without version", bytes_of("MORVINEL\x01"), {}, "its version could not be read"},
      {"stream version 0", stamped(0), {},
       "its version is not one this build reads (unsupported file version 0)"},
      {"stream version 71", stamped(71), {},
       "its version is not one this build reads (unsupported file version 71)"},
      {"manifest first", container(),
       [&](Bytes& b) { put16(b, 26, 12); },
       "its native ZIP mimetype entry header is malformed"},
      {"mimetype deflated", container(),
       [&](Bytes& b) { put16(b, 8, 8); },
       "its native ZIP mimetype entry header is malformed"},
      {"mimetype misnamed", container(),
       [&](Bytes& b) { b[30] = 'M'; },
       "its native ZIP does not name the required mimetype entry first"},
      {"wrong mimetype", container(),
       [&](Bytes& b) { b[38] = 'A'; },
       "its native ZIP carries the wrong mimetype"},
      {"manifest flags", container(),
       [&](Bytes& b) { put16(b, kManifestHeader + 6, 8); },
       "its native ZIP manifest entry header is malformed"},
      {"manifest misnamed", container(),
       [&](Bytes& b) { b[kManifestName + 11] = 'x'; },
       "its native ZIP does not carry the manifest second"},
      {"manifest past the file", container(),
       [&](Bytes& b) {
         // Compressed size (offset 18) and uncompressed size (offset 22) both become 1 MiB, so
         // they still agree and only the extent is wrong.
         put32(b, kManifestHeader + 18, 1 << 20);
         put32(b, kManifestHeader + 22, 1 << 20);
       },
       "its native ZIP manifest runs past the file"},
      {"manifest stamp", container(),
       [&](Bytes& b) { b[kManifestData] = 'N'; },
       "its native ZIP manifest does not start with a Quoril header"},
      {"manifest version", container(69), {},
       "its native ZIP manifest has version 69, expected 70"},
      {"comment after the end record", container(),
       [&](Bytes& b) {
         // The comment length is set to 3 before the bytes go in, because the field is found from
         // the end of the file. The result is a well-formed ZIP comment, and it is still refused.
         put16(b, b.size() - 2, 3);
         b.insert(b.end(), {'a', 'b', 'c'});
       },
       "its native ZIP central directory is malformed"},
      {"end record count", container(),
       [&](Bytes& b) { put16(b, b.size() - 12, 1); },
       "its native ZIP central directory is malformed"},
      {"central checksum", container(),
       [&](Bytes& b) { b[central_record(b, 0) + 16] ^= 1; },
       "its native ZIP central entry for mimetype is malformed"},
      {"central offset", container(),
       [&](Bytes& b) { put32(b, central_record(b, 1) + 42, 0); },
       "its native ZIP central entry for manifest.bin is malformed"},
      {"central name", container(),
       [&](Bytes& b) { b[central_record(b, 1) + 46] = 'M'; },
       "its native ZIP central directory does not name manifest.bin correctly"},
      {"record signature", container(),
       [&](Bytes& b) { b[central_record(b, 2)] = 0; },
       "its native ZIP central-directory record 2 is malformed"},
      {"record extent", container(),
       [&](Bytes& b) { put16(b, central_record(b, 2) + 32, 200); },
       "its native ZIP central-directory record 2 runs past the directory"},
      {"records short of the directory", container(),
       [&](Bytes& b) {
         // Both entry counts (this disk and total) say 2 while the directory holds three records,
         // so the walk ends before the declared directory size is used up.
         put16(b, b.size() - 14, 2);
         put16(b, b.size() - 12, 2);
       },
       "its native ZIP central-directory records do not fill the declared directory"},
      {"short file", Bytes(full.begin(), full.begin() + 45), {},
       "its native ZIP mimetype payload could not be read (unexpected end of file)"},
  };
  for (const auto& c : cases) {
    Bytes bytes = c.base;
    // An empty std::function throws when called, so cases without a patch must skip it.
    if (c.patch) c.patch(bytes);
    const auto r = verify_bytes(bytes);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), failure(c.reason)) << c.what;
  }
}

// Leaves the file whole but puts the position one byte before its end, which looks like a write
// that was counted short.
TEST(ReadBack, ComparesTheWrittenLengthWithTheFile) {
  const Bytes bytes = container();
  const auto r = verify_bytes(bytes, static_cast<off_t>(bytes.size() - 1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), failure(fmt::format("it is {} bytes on disk but {} were written",
                                           bytes.size(), bytes.size() - 1)));
  EXPECT_EQ(failure("x"),
            "the file did not read back correctly (x). Nothing was saved, so the previous "
            "version is intact. Please save again, ideally somewhere else.");
}

// A pipe cannot be seeked, so asking for its position fails with ESPIPE, number 29 on Linux. This
// text comes back bare, without the read-back sentence around it.
TEST(ReadBack, ReportsAnUnreadablePosition) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const auto r = verify_staged_document(pipe_fds[0]);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the staged file's length could not be read (Illegal seek (os error 29))");
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

}  // namespace
}  // namespace quoril
