/*
 * Checks the ZIP layer from its checksum up to whole archives, written and read. The writer is
 * held to exact bytes and to outside tools, and its two ways of writing, with sizes known ahead or
 * patched in afterwards, must give the same archive. The reader is fed archives from
 * `make_raw_zip`, whose fields can be set wrong one by one, and must answer with exact error
 * texts. Limits on extracted size are tested at their edge and just beyond it, for single entries
 * and for an archive as a whole. The last test drives the inflater directly with a stream packed
 * by zlib. `noise` gives repeatable data to many of these tests.
 */
#include "io/native/container/zip_layout.h"
#include "io/native/container/zip_reader.h"
#include "io/native/container/zip_writer.h"
#include "io_native/zip_test_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <random>

#include <unistd.h>
#include <zlib.h>

namespace quoril {
namespace {

using test::Bytes;
using test::bytes_of;
using test::make_raw_zip;
using test::RawZipEntry;

// The byte-at-a-time table of the ZIP CRC, as the format defines it.
std::uint32_t table_crc32(const Bytes& data) {
  // Each table entry is the checksum step for one byte value, worked out bit by bit from the low
  // end. It is kept apart from `zip_crc32` so that the two can be compared.
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  // The checksum starts with all bits set and is inverted at the end, so empty data gives 0.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const std::uint8_t b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on every
// run and platform. The low byte of each number is kept.
Bytes noise(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

TEST(ZipCrc, MatchesTheFormatTable) {
  EXPECT_EQ(zip_crc32({}), 0u);
  // This is the well-known check value of the CRC-32 for these nine digits. A matching pair of
  // wrong implementations would still fail here.
  EXPECT_EQ(zip_crc32(bytes_of("123456789")), 0xCBF43926u);
  for (const std::size_t n : {1u, 7u, 4096u, 100'003u}) {
    const Bytes data = noise(n, static_cast<std::uint32_t>(n));
    EXPECT_EQ(zip_crc32(data), table_crc32(data)) << n;
  }
}

TEST(ZipCrc, PiecesCombineIntoTheWhole) {
  const Bytes data = noise(300'001, 5);
  for (const std::size_t cut : {0u, 1u, 65'536u, 300'001u}) {
    // Combining needs the length of the second piece, since the first checksum has to be moved
    // past that many bytes. The cuts at 0 and 300001 leave one piece empty, which must change
    // nothing.
    const std::span<const std::uint8_t> all(data);
    EXPECT_EQ(zip_crc32_combine(zip_crc32(all.first(cut)), zip_crc32(all.subspan(cut)),
                                data.size() - cut),
              zip_crc32(data))
        << cut;
  }
}

// Pieces read at once and pieces deferred to a parallel read come out the same, and the
// checksum covers them all in order, whether the bytes are buffered from a source or not.
TEST(ZipReader, EntryReaderDefersPiecesKeepingTheChecksum) {
  // In the archive the data starts at offset 100, behind filler, so a reader that loses its offset
  // returns wrong bytes. The reader over plain bytes gets the data without that filler.
  const Bytes data = noise(400'000, 9);
  const Bytes archive = [&] {
    Bytes a(100, 0xAA);
    a.insert(a.end(), data.begin(), data.end());
    return a;
  }();
  // Positive: read that many now; negative: defer that many.
  const std::vector<std::vector<long>> plans = {
      {8, -262'145, 8, -70'000, 4},
      {-1, 3, -200'000, -100'000},
      {70'000, -10, 8, -5},
      {},
  };
  for (const bool from_source : {true, false}) {
    for (const auto& plan : plans) {
      SCOPED_TRACE(::testing::Message() << "source " << from_source << ", plan of " << plan.size());
      ZipSource source = ZipSource::over_bytes(archive);
      ZipEntryReader reader = from_source ? ZipEntryReader(source, 100, data.size())
                                          : ZipEntryReader(std::span<const std::uint8_t>(data));
      // Deferred ranges stay zero here until `read_deferred` fills them, so a range that is missed
      // shows up in the comparison with `data`.
      Bytes got(data.size(), 0);
      std::size_t at = 0;
      std::vector<std::pair<std::size_t, std::size_t>> deferred;
      for (const long step : plan) {
        const std::size_t n = static_cast<std::size_t>(step < 0 ? -step : step);
        if (step > 0) {
          ASSERT_TRUE(reader.read(std::span(got.data() + at, n)));
        } else {
          reader.defer(n);
          // `read_deferred` asks for its targets by number, in the order the pieces were deferred,
          // so the place and length of each are kept in that order.
          deferred.emplace_back(at, n);
        }
        at += n;
      }
      // An immediate read after a deferred piece has already continued behind it, so this call
      // fills the gaps and the next read carries on from `at`. The first plan covers 332165 bytes
      // and leaves 67835 for that read. The empty plan defers nothing, and the call must still
      // succeed.
      ASSERT_TRUE(reader.read_deferred([&](std::size_t k) {
        return std::span(got.data() + deferred[k].first, deferred[k].second);
      }));
      const std::size_t rest = data.size() - at;
      ASSERT_TRUE(reader.read(std::span(got.data() + at, rest)));
      EXPECT_EQ(got, data);
      // The checksum is asked for once the deferred pieces and the rest are in, and must cover
      // them in file order, not in the order they were read.
      EXPECT_EQ(reader.crc(), zip_crc32(data));
    }
  }
}

TEST(ZipWriter, WritesThePinnedLayout) {
  StoredZipBuilder builder;
  append_stored_zip_entry(builder, "a", bytes_of("hi"));
  const Bytes archive = finish_zip_archive(std::move(builder));
  // The numbers are little-endian. The end record gives the directory size as 2f, or 47 = 46 + 1
  // for the name, and its start as 21, or 33 = 30 + 1 + 2 for the local header, name and data. The
  // time and date fields are zero, so the bytes do not depend on when the archive is built.
  const Bytes expected = test::from_hex(
      // local header (30), name, data
      "504b0304 1400 0000 0000 0000 0000 ac2a93d8 02000000 02000000 0100 0000 61 6869"
      // central record (46), name
      "504b0102 1400 1400 0000 0000 0000 0000 ac2a93d8 02000000 02000000 0100 0000 0000"
      "0000 0000 0000a481 00000000 61"
      // end record (22)
      "504b0506 0000 0000 0100 0100 2f000000 21000000 0000");
  EXPECT_EQ(archive, expected);
}

TEST(ZipWriter, ArchivesPassOutsideCheckers) {
  StoredZipBuilder builder;
  append_stored_zip_entry(builder, "mimetype", bytes_of("application/x-quoril"));
  append_stored_zip_entry(builder, "empty", {});
  append_stored_zip_entry(builder, "layers/7.tiles", noise(70'000, 7));
  const Bytes archive = finish_zip_archive(std::move(builder));

  // The result is empty when the tools are not installed, which skips the test, and otherwise
  // holds their verdict.
  const auto accepted = test::outside_checkers_accept(archive);
  if (!accepted) GTEST_SKIP() << "python3 and unzip are needed for this check";
  EXPECT_TRUE(*accepted);
}

// An entry whose size and CRC are only known once its data is out (a picture encoded into the
// archive) gets them written back into its header: the archive is the one built with them
// known ahead, in memory and in a file whose sink still buffers the header when it is patched.
TEST(ZipWriter, AnEntryOfUnknownSizeEndsAsTheEntryGivenItsSizeAhead) {
  // The archive to match, built with the whole data at hand. The streamed ones below must equal it
  // byte for byte.
  const Bytes big = noise(70'000, 9);
  StoredZipBuilder builder;
  append_stored_zip_entry(builder, "mimetype", bytes_of("image/openraster"));
  append_stored_zip_entry(builder, "data/layer0.png", big);
  append_stored_zip_entry(builder, "empty", {});
  const Bytes expected = finish_zip_archive(std::move(builder));

  // Runs the same entries through a stream, with the sink and the way to patch earlier bytes
  // supplied by the caller. An ASSERT that fails in here leaves just the lambda, and the test goes
  // on to its comparison.
  const auto stream = [&](RecordSink& sink, const ZipPatch& patch) {
    StoredZipStream zip(sink, patch);
    ASSERT_TRUE(zip.add_entry("mimetype", bytes_of("image/openraster")));
    ASSERT_TRUE(zip.begin_open_entry("data/layer0.png"));
    for (std::size_t at = 0; at < big.size(); at += 7'000)
      ASSERT_TRUE(zip.write_data(std::span(big).subspan(at, std::min<std::size_t>(7'000, big.size() - at))));
    ASSERT_TRUE(zip.end_open_entry());
    // An entry opened and closed with no data between must equal the empty entry whose size was
    // known.
    ASSERT_TRUE(zip.begin_open_entry("empty"));
    ASSERT_TRUE(zip.end_open_entry());
    ASSERT_TRUE(zip.finish());
  };
  Bytes in_memory;
  ByteVectorSink vector_sink(in_memory);
  // The patch edits the same vector the sink appends to, so both must refer to `in_memory`.
  stream(vector_sink, vector_zip_patch(in_memory));
  EXPECT_EQ(in_memory, expected);

  char name[] = "/tmp/quoril-zip-open-XXXXXX";
  // The name is removed straight after opening. The file lives on until its descriptor is closed,
  // so nothing is left behind even if an assertion ends the test early.
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ::unlink(name);
  ASSERT_EQ(::write(fd, "lead", 4), 4) << "the archive need not start the file";
  BufferedFileSink file_sink(fd);
  // The 4 is where the archive starts in the file, behind "lead". Patches must be shifted by it,
  // while offsets stored inside the archive still count from the archive's own start, or the
  // result would differ from `expected`.
  stream(file_sink, file_zip_patch(file_sink, fd, 4));
  // The sink holds bytes back, so it must be flushed before `pread` looks at the file through the
  // descriptor.
  ASSERT_TRUE(file_sink.flush());
  Bytes in_file(expected.size());
  EXPECT_EQ(::pread(fd, in_file.data(), in_file.size(), 4), static_cast<ssize_t>(in_file.size()));
  ::close(fd);
  EXPECT_EQ(in_file, expected);

  const auto accepted = test::outside_checkers_accept(in_file);
  if (accepted) EXPECT_TRUE(*accepted);
}

TEST(ZipWriter, EscapesXmlAttributeValues) {
  // The five characters special to XML are replaced, and the two UTF-8 bytes at the end pass
  // through untouched.
  EXPECT_EQ(escape_xml_attribute("a\"b&c'd<e>f \xC3\xA9"),
            "a&quot;b&amp;c&apos;d&lt;e&gt;f \xC3\xA9");
  EXPECT_EQ(escape_xml_attribute(""), "");
}

TEST(ZipReader, ReadsEntriesInDirectoryOrder) {
  const Bytes text = bytes_of("stack description, compressible compressible compressible");
  const Bytes archive = make_raw_zip({
      {.name = "mimetype", .data = bytes_of("image/openraster")},
      {.name = "data/", .data = {}},
      {.name = "stack.xml", .data = test::deflate_raw(text), .method = 8,
       .crc = zip_crc32(text), .uncompressed = static_cast<std::uint32_t>(text.size())},
      {.name = "stack.xml", .data = bytes_of("second")},
      {.name = "", .data = bytes_of("x")},
  });
  const auto entries = read_zip_archive(archive);
  ASSERT_TRUE(entries) << entries.error();
  // Five entries went in and four come out: the folder "data/" is left out, while the entry with
  // an empty name is kept.
  ASSERT_EQ(entries->size(), 4u);
  EXPECT_EQ((*entries)[0].name, "mimetype");
  EXPECT_EQ((*entries)[3].name, "");
  // Two entries share this name and the first one is found. Its data comes back inflated.
  const auto stack = find_zip_entry(*entries, "stack.xml");
  ASSERT_TRUE(stack);
  EXPECT_EQ(Bytes(stack->begin(), stack->end()), text);
  EXPECT_FALSE(find_zip_entry(*entries, "data/"));

  // An archive with no entries is valid and gives an empty list, not an error.
  const auto empty = read_zip_archive(make_raw_zip({}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(find_zip_entry(*empty, "stack.xml"));
}

TEST(ZipReader, DecodesNamesLossily) {
  // The byte ff cannot occur in UTF-8, so it becomes the replacement character, bytes EF BF BD.
  // The literal is split before "b" because b is a hex digit and would be read as part of the
  // escape.
  const auto entries = read_zip_archive(make_raw_zip({{.name = "a\xff" "b", .data = {}}}));
  ASSERT_TRUE(entries);
  EXPECT_EQ((*entries)[0].name, "a\xEF\xBF\xBD" "b");
}

TEST(ZipReader, StructuralDamageEndsTheRead) {
  const Bytes sound = make_raw_zip({{.name = "a", .data = bytes_of("1")}});
  Bytes long_tail = sound;
  long_tail.resize(sound.size() + 65'536, 0);  // more than a comment can hold
  Bytes window_edge = sound;
  window_edge.resize(sound.size() + 65'535, 0);  // exactly the longest comment
  // An end record takes 22 bytes, so 21 is one too few for any archive. In the last case the end
  // record counts two entries while the directory holds one.
  const struct {
    const char* what;
    Bytes archive;
    const char* error;
  } cases[] = {
      {"short", Bytes(21, 0), "not a ZIP archive (too short)"},
      {"no end record", Bytes(64, 0), "not a ZIP archive (no end record)"},
      {"end record out of reach", long_tail, "not a ZIP archive (no end record)"},
      {"record missing",
       make_raw_zip({{.name = "a", .data = bytes_of("1")}}, {.total = 2}),
       "corrupt ZIP central directory"},
  };
  for (const auto& c : cases) {
    const auto r = read_zip_archive(c.archive);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
  EXPECT_TRUE(read_zip_archive(window_edge)) << "an end record at the window's edge is found";
}

TEST(ZipReader, NearestEndRecordWins) {
  // An archive whose comment holds a second, bogus end record: the later one is used.
  Bytes bogus = make_raw_zip({}, {});
  const std::string comment(bogus.begin(), bogus.end());
  Bytes archive = make_raw_zip({{.name = "a", .data = bytes_of("1")}}, {.comment = comment});
  const auto r = read_zip_archive(archive);
  ASSERT_TRUE(r);
  // The record inside the comment declares no entries, so an empty result shows it was chosen. The
  // real record would have given the entry "a".
  EXPECT_TRUE(r->empty());
}

TEST(ZipReader, EntryFaultsNameTheEntry) {
  const Bytes body = bytes_of("payload payload payload payload");
  const Bytes packed = test::deflate_raw(body);
  const auto body_size = static_cast<std::uint32_t>(body.size());
  // The body is 31 bytes long, and the messages below follow from that. A stored entry must
  // declare exactly its stored size. For a deflated one the declared size is also the cap on the
  // output: declaring 32 fails after inflating for being short, while declaring 30 stops the
  // inflater at its limit. A first byte of ff starts a block of type 3, which deflate does not
  // define.
  const struct {
    const char* what;
    RawZipEntry bad;
    std::string error;
  } cases[] = {
      {"checksum", {.name = "c", .data = body, .crc = 1}, "ZIP entry c fails its checksum"},
      {"local header", {.name = "c", .data = body, .corrupt_local_signature = true},
       "corrupt ZIP local header for c"},
      {"header past the file", {.name = "c", .data = body, .local_offset = 0xFFFFFF00u},
       "corrupt ZIP local header for c"},
      {"data past the file", {.name = "c", .data = body, .compressed = 0x10000},
       "ZIP entry c runs past the file"},
      {"stored sizes", {.name = "c", .data = body, .uncompressed = 5},
       "ZIP entry c stores 31 bytes but declares 5"},
      {"method", {.name = "c", .data = body, .method = 12},
       "ZIP entry c uses unsupported method 12"},
      {"inflates short",
       {.name = "c", .data = packed, .method = 8, .crc = zip_crc32(body),
        .uncompressed = body_size + 1},
       "ZIP entry c decompressed to 31 bytes, expected 32"},
      {"inflates long",
       {.name = "c", .data = packed, .method = 8, .crc = zip_crc32(body),
        .uncompressed = body_size - 1},
       "ZIP entry c failed to inflate: output exceeds the limit of 30 bytes"},
      {"corrupt deflate",
       {.name = "c", .data = bytes_of("\xff\xff\xff"), .method = 8, .uncompressed = 3},
       "ZIP entry c failed to inflate: invalid block type"},
      {"truncated deflate",
       {.name = "c", .data = Bytes(packed.begin(), packed.end() - 3), .method = 8,
        .uncompressed = body_size},
       "ZIP entry c failed to inflate: unexpected end of compressed data"},
  };
  for (const auto& c : cases) {
    // The two sound entries before the faulty one are discarded with it.
    const auto r = read_zip_archive(make_raw_zip(
        {{.name = "a", .data = bytes_of("1")}, {.name = "b", .data = bytes_of("2")}, c.bad}));
    // One faulty entry makes the whole call fail, so no partial list is returned.
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
}

TEST(ZipReader, DeflatedEntryMayDeclareItsStoredSizePlus64MiB) {
  // The stored region may hold padding after the end of the deflate stream, so the stored
  // size can be chosen freely while the entry stays sound.
  constexpr std::uint32_t kStored = 70'000;
  const std::uint32_t declared = kStored + 67'108'864;
  const Bytes body(declared, 0);
  // Zeros shrink to roughly a thousandth, so 67178864 of them fit into the 70000 stored bytes with
  // room for padding. The assertion guards this, since the resize below would otherwise cut the
  // stream.
  Bytes stored = test::deflate_raw(body);
  ASSERT_LE(stored.size(), kStored);
  stored.resize(kStored, 0);

  const auto at_limit = read_zip_archive(make_raw_zip(
      {{.name = "z", .data = stored, .method = 8, .crc = zip_crc32(body),
        .uncompressed = declared}}));
  ASSERT_TRUE(at_limit) << at_limit.error();
  EXPECT_EQ((*at_limit)[0].data.size(), declared);

  // The stream still inflates to `declared` bytes, so the refusal rests on the size the entry
  // states: 67178865 against 70000 + 67108864 = 67178864.
  const auto past = read_zip_archive(make_raw_zip(
      {{.name = "z", .data = stored, .method = 8, .uncompressed = declared + 1}}));
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(),
            "ZIP entry z declares 67178865 extracted bytes, per-entry extraction budget is "
            "67178864");
}

TEST(ZipReader, OverlappingEntriesDrawOnOneArchiveBudget) {
  // Central records that all point at one stored local entry are each charged in full, so
  // an archive never extracts more than its length plus 64 MiB. A charge stays when the
  // entry then fails its checksum; a refused entry charges nothing.
  const Bytes big(8 << 20, 'x');
  const auto size = static_cast<std::uint32_t>(big.size());
  std::vector<RawZipEntry> entries{{.name = "e0", .data = big}};
  // Entries 1 to 11 add no data of their own and point at the local header of e0 at offset 0.
  // Entry 1 gets a wrong checksum, so it is extracted and charged before it fails.
  for (int i = 1; i < 12; ++i)
    entries.push_back({.name = "e" + std::to_string(i), .data = {},
                       .crc = i == 1 ? 0u : zip_crc32(big), .compressed = size,
                       .local_offset = 0});
  const Bytes archive = make_raw_zip(entries);
  // This policy gives each entry its own result, so the entries after a fault can be examined too.
  const auto walked = walk_zip_archive(archive, ZipFaultPolicy::ContinuePastFaults);
  ASSERT_TRUE(walked);
  // An entry is 8 MiB, so 64 MiB pays for eight and the archive's own length for a ninth. What
  // remains is the few bytes of headers and directory, too little for a tenth.
  const std::uint64_t remaining = archive.size() + 67'108'864 - 9 * std::uint64_t{size};
  const std::string refused = fmt::format(
      "declares {} extracted bytes, archive extraction budget has {} remaining", size,
      remaining);
  for (std::size_t i = 0; i < walked->size(); ++i) {
    const auto& item = (*walked)[i];
    if (i == 1) {
      ASSERT_FALSE(item.data);
      EXPECT_EQ(describe_zip_entry_fault(item.data.error()), "fails its checksum");
    } else if (i < 9) {
      EXPECT_TRUE(item.data) << i;
    } else {
      ASSERT_FALSE(item.data) << i;
      // Entries 9, 10 and 11 must report the same remainder, which holds because a refusal takes
      // nothing from the budget.
      EXPECT_EQ(describe_zip_entry_fault(item.data.error()), refused) << i;
    }
  }
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// The output buffer follows the data, not the declared size: an empty deflate stream with a
// cap of 3 GiB inflates to nothing without reserving the cap, and streams that cross the
// growth steps still come back whole, up to and over their cap.
TEST(ZipInflate, OutputGrowsWithTheDataNotTheCap) {
  const std::vector<std::uint8_t> empty_final_block{0x03, 0x00};
  auto nothing = inflate_raw_capped(empty_final_block, 3ull << 30);
  ASSERT_TRUE(nothing.has_value()) << nothing.error();
  EXPECT_TRUE(nothing->empty());

  std::vector<std::uint8_t> data(300000);
  std::mt19937 rng(7);
  // Four possible values make the data compressible while the packed stream stays long, so cutting
  // it in half still leaves plenty to inflate.
  for (auto& b : data) b = static_cast<std::uint8_t>(rng() % 4);
  z_stream z{};
  // Negative window bits give raw deflate without the zlib header and trailer, the form that ZIP
  // entries hold.
  ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // `deflateBound` gives enough room for the whole output, so a single call with Z_FINISH must
  // reach the end of the stream. The buffer is then cut to the bytes really written.
  std::vector<std::uint8_t> packed(deflateBound(&z, data.size()));
  z.next_in = data.data();
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = packed.data();
  z.avail_out = static_cast<uInt>(packed.size());
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  packed.resize(z.total_out);
  deflateEnd(&z);

  // The same stream is tried with a cap equal to its size, one far above it and one a byte below
  // it. The first two give the data whole, and the last is an error, not a shortened result.
  auto whole = inflate_raw_capped(packed, data.size());
  ASSERT_TRUE(whole.has_value()) << whole.error();
  EXPECT_EQ(*whole, data);
  auto roomy = inflate_raw_capped(packed, 1ull << 31);
  ASSERT_TRUE(roomy.has_value()) << roomy.error();
  EXPECT_EQ(*roomy, data);
  auto over = inflate_raw_capped(packed, data.size() - 1);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), fmt::format("output exceeds the limit of {} bytes", data.size() - 1));
  // The cap would be large enough here, so the error must name the missing input and not the
  // limit.
  auto cut = inflate_raw_capped(std::span(packed).first(packed.size() / 2), data.size());
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error(), "unexpected end of compressed data");
}

}  // namespace
}  // namespace quoril
