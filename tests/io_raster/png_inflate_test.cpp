// An 8-bit RGB or RGBA PNG inflated whole gives libpng's rows to the byte, for every filter and
// any split of its image data into chunks; a file that path cannot read exactly as libpng does
// (damage of any kind, a small window, a chunk among the image data) is read by libpng with
// libpng's rows and error, from the file's bytes as they were.
#include "files/file_syscalls.h"
#include "io/raster/codecs.h"
#include "io/raster/image_document.h"
#include "io/raster/image_import.h"
#include "io/raster/png_stream.h"
#include "io_raster/raster_fixtures.h"
#include "tiles/tile_store.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include <fmt/format.h>

// A namespace of its own: the raster tests build as one unit.
namespace quoril::png_whole_inflate_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr CodecLimits kLimits{0, std::uint64_t{1} << 28, false};

void put32(Bytes& out, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(std::uint8_t(v >> (24 - 8 * k)));
}

void put_chunk(Bytes& out, const char* type, std::span<const std::uint8_t> body) {
  put32(out, std::uint32_t(body.size()));
  const std::size_t at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  put32(out, std::uint32_t(crc32(0, out.data() + at, std::uint32_t(out.size() - at))));
}

struct Layout {
  std::uint32_t width = 0, height = 0;
  int color_type = PNG_COLOR_TYPE_RGB_ALPHA;
  std::size_t idat_bytes = 8192;  // each IDAT's share of the stream
};

// Rows of random bytes behind filter bytes cycling through all five: what they unfilter to
// is whatever the format's rules make of them.
Bytes filtered_rows(const Layout& l, unsigned seed) {
  const std::size_t row_bytes = std::size_t{l.width} * (l.color_type == PNG_COLOR_TYPE_RGB ? 3 : 4);
  std::mt19937 random(seed);
  Bytes rows;
  for (std::uint32_t y = 0; y < l.height; ++y) {
    rows.push_back(std::uint8_t((y + seed) % 5));
    for (std::size_t i = 0; i < row_bytes; ++i) rows.push_back(std::uint8_t(random() % 7 == 0 ? 255 : random()));
  }
  return rows;
}

Bytes png_file(const Layout& l, std::span<const std::uint8_t> stream, const std::function<void(Bytes&, std::size_t)>& between = {}) {
  Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  put32(ihdr, l.width);
  put32(ihdr, l.height);
  ihdr.insert(ihdr.end(), {8, std::uint8_t(l.color_type), 0, 0, 0});
  put_chunk(out, "IHDR", ihdr);
  std::size_t k = 0;
  for (std::size_t at = 0; at < stream.size(); at += l.idat_bytes, ++k) {
    if (between) between(out, k);
    put_chunk(out, "IDAT", stream.subspan(at, std::min(l.idat_bytes, stream.size() - at)));
  }
  put_chunk(out, "IEND", {});
  return out;
}

struct Read {
  std::expected<bool, std::string> result;
  Bytes picture;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> strips;
  bool whole = false;  // read by the whole inflate
  // The rows inflated as the read told them, each with the strips handed before it.
  std::vector<std::pair<std::uint32_t, std::size_t>> inflated;
  // The rows shown ahead of their strips: each band's first row and count, the strips handed
  // before it, and its rows.
  struct Seen {
    std::uint32_t first, rows;
    std::size_t strips_before;
    Bytes rgba;
  };
  std::vector<Seen> seen;
  bool fed = false;  // its image data fed to the inflate as it read
};

std::mutex told;  // the inflate's progress comes from a thread of its own

Read read_strips(Bytes file, PngInflate inflate, std::uint32_t strip_rows, bool consume, bool heard = false,
                 bool shown = false, const ByteRefill* refill = nullptr) {
  Read out;
  const std::uint64_t before = png_whole_inflates(), fed_before = png_fed_inflates();
  CodecLimits limits = kLimits;
  limits.consume_source = consume;
  limits.refill = refill;
  out.result = png_decode_strips(file, limits, true, strip_rows, [&](std::uint32_t first, std::uint32_t n, std::vector<std::uint8_t>& strip) {
    out.strips.emplace_back(first, n);
    out.picture.insert(out.picture.end(), strip.begin(), strip.begin() + std::ptrdiff_t(strip.size() / strip_rows * n));
    // A sink keeping the strip swaps in a buffer of its own.
    std::vector<std::uint8_t> other(strip.size(), 0xCD);
    strip.swap(other);
    return true;
  }, inflate, heard ? PngInflateProgress([&](std::uint32_t rows) {
    std::lock_guard hold(told);
    out.inflated.emplace_back(rows, out.strips.size());
  }) : PngInflateProgress(), shown ? PngInflatedRows([&](std::uint32_t first, std::uint32_t rows, std::span<const std::uint8_t> rgba) {
    std::lock_guard hold(told);
    out.seen.push_back({first, rows, out.strips.size(), Bytes(rgba.begin(), rgba.end())});
  }) : PngInflatedRows());
  out.whole = png_whole_inflates() != before;
  out.fed = png_fed_inflates() != fed_before;
  return out;
}

void expect_same(const Read& whole, const Read& libpng, const std::string& what) {
  ASSERT_EQ(whole.result.has_value(), libpng.result.has_value()) << what << ": " << (libpng.result ? "" : libpng.result.error());
  if (!libpng.result) {
    EXPECT_EQ(whole.result.error(), libpng.result.error()) << what;
  }
  EXPECT_EQ(whole.strips, libpng.strips) << what;
  EXPECT_TRUE(whole.picture == libpng.picture) << what;
}

// The feed's spans set for a test, and put back after it.
class FeedSpans {
 public:
  explicit FeedSpans(PngFeedSpans spans) : was_(set_png_feed_spans(spans)) {}
  ~FeedSpans() { set_png_feed_spans(was_); }
  FeedSpans(const FeedSpans&) = delete;
  FeedSpans& operator=(const FeedSpans&) = delete;

 private:
  PngFeedSpans was_;
};

// Whether this system feeds the image data to the inflate as it reads (a sandbox may refuse).
bool system_feeds() {
  static const bool feeds = [] {
    const Layout l{8, 8, PNG_COLOR_TYPE_RGB_ALPHA, 8192};
    return read_strips(png_file(l, deflate_in_pieces(filtered_rows(l, 1), 5000, 1)), PngInflate::Whole, 8, false).fed;
  }();
  return feeds;
}

TEST(PngWholeInflate, GivesLibpngsRowsToTheByteForEveryFilterAndChunking) {
  const bool fed_here = system_feeds();
  if (!fed_here) std::fprintf(stderr, "this system does not feed the inflate: its held path alone is tested\n");
  const Layout layouts[] = {
      {1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8192}, {5, 7, PNG_COLOR_TYPE_RGB, 1},     {33, 70, PNG_COLOR_TYPE_RGB_ALPHA, 7},
      {33, 70, PNG_COLOR_TYPE_RGB, 8192},     {300, 41, PNG_COLOR_TYPE_RGB_ALPHA, 1000}, {257, 64, PNG_COLOR_TYPE_RGB, 100000},
  };
  unsigned seed = 1;
  for (const Layout& l : layouts) {
    const Bytes rows = filtered_rows(l, seed++);
    for (const int level : {0, 6}) {
      const Bytes file = png_file(l, deflate_in_pieces(rows, 5000, level));
      for (const std::uint32_t strip_rows : {1u, 16u, 64u}) {
        const std::string what = fmt::format("{}x{} type {} idat {} level {} strips of {}", l.width, l.height, l.color_type,
                                             l.idat_bytes, level, strip_rows);
        const Read libpng = read_strips(file, PngInflate::Libpng, strip_rows, false);
        ASSERT_TRUE(libpng.result) << what << ": " << libpng.result.error();
        for (const bool consume : {false, true}) {
          const Read whole = read_strips(file, PngInflate::Whole, strip_rows, consume);
          EXPECT_TRUE(whole.whole) << what;
          if (fed_here) EXPECT_TRUE(whole.fed) << what;
          expect_same(whole, libpng, what + (consume ? " consumed" : ""));
          // From the image data held whole, as where the system cannot feed it.
          const Read held = read_strips(file, PngInflate::WholeHeld, strip_rows, consume);
          EXPECT_TRUE(held.whole && !held.fed) << what;
          expect_same(held, libpng, what + (consume ? " consumed, held" : ", held"));
        }
      }
    }
  }
  // A file that needs a transform besides the alpha is libpng's alone.
  const Layout grey{9, 9, PNG_COLOR_TYPE_GRAY, 8192};
  EXPECT_FALSE(read_strips(png_file(grey, deflate_in_pieces(Bytes(90, 0), 90, 1)), PngInflate::Whole, 4, false).whole);
}

// Where the stream or its chunks are damaged, or the file is one the whole inflate does not
// read as libpng does, libpng reads it from the bytes as they were (joined in place, they are
// put back): the same strips up to the same error, or the same rows where libpng passes over
// the fault.
TEST(PngWholeInflate, AFileItCannotReadAsLibpngDoesIsLibpngs) {
  const Layout l{40, 30, PNG_COLOR_TYPE_RGB_ALPHA, 700};
  Bytes rows = filtered_rows(l, 9);
  const std::size_t row_bytes = 40 * 4 + 1;
  const Bytes stream = deflate_in_pieces(rows, 3000, 6);
  const auto compress_rows = [](Bytes raw) {
    uLongf size = compressBound(uLong(raw.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), uLong(raw.size()), 6), Z_OK);
    out.resize(size);
    return out;
  };
  // The zlib header's flag byte set to `high` with its check bits made right.
  const auto zlib_flags = [](Bytes& s, int high) { s[1] = std::uint8_t(high | (31 - (s[0] * 256 + high) % 31) % 31); };
  struct Case {
    const char* what;
    std::function<Bytes()> make;
    bool whole = false;  // libpng passes over the fault too, so the whole inflate may take it
  };
  const Case cases[] = {
      {"a filter the format does not have", [&] {
         Bytes bad = rows;
         bad[row_bytes * 17] = 5;
         return png_file(l, compress_rows(bad));
       }},
      {"a wrong Adler-32", [&] {
         Bytes s = stream;
         s.back() ^= 1;
         return png_file(l, s);
       }},
      {"a row short", [&] { return png_file(l, compress_rows(Bytes(rows.begin(), rows.end() - row_bytes))); }},
      {"a row too many", [&] {
         Bytes more = rows;
         more.insert(more.end(), rows.begin(), rows.begin() + row_bytes);
         return png_file(l, compress_rows(more));
       }},
      {"bytes after the stream", [&] {
         Bytes s = stream;
         s.insert(s.end(), {1, 2, 3});
         return png_file(l, s);
       }, true},
      {"the stream cut", [&] { return png_file(l, std::span(stream).first(stream.size() / 2)); }},
      {"a wrong CRC", [&] {
         Bytes f = png_file(l, stream);
         f[33 + 3 * (700 + 12) + 20] ^= 0x40;  // inside the fourth IDAT's data
         return f;
       }},
      {"the file cut inside an IDAT", [&] {
         Bytes f = png_file(l, stream);
         f.resize(33 + 5 * (700 + 12) + 300);
         return f;
       }},
      {"a chunk among the IDATs", [&] {
         return png_file(l, stream, [](Bytes& out, std::size_t k) {
           if (k == 2) put_chunk(out, "tEXt", std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("a\0b"), 3));
         });
       }},
      {"a 16 KiB window", [&] {
         Bytes s = compress_rows(rows);
         s[0] = 0x68;
         zlib_flags(s, s[1] & 0xE0);
         return png_file(l, s);
       }},
      {"a preset dictionary", [&] {
         Bytes s = compress_rows(rows);
         zlib_flags(s, (s[1] & 0xE0) | 0x20);
         return png_file(l, s);
       }},
  };
  for (const Case& c : cases) {
    const Bytes file = c.make();
    const Read libpng = read_strips(file, PngInflate::Libpng, 8, false);
    for (const PngInflate how : {PngInflate::Whole, PngInflate::WholeHeld})
      for (const bool consume : {false, true}) {
        const Read whole = read_strips(file, how, 8, consume);
        EXPECT_EQ(whole.whole, c.whole) << c.what;
        expect_same(whole, libpng, std::string(c.what) + (consume ? " consumed" : ""));
      }
  }
}

// A stream long enough that the file's bytes behind the inflate go back while it reads, and then
// found damaged at its end: libpng reads the file's bytes read again, and gives the rows or the
// error it gives the file as it is. Where the bytes cannot be had again the read says so and
// hands on nothing. With the feed cut to a page a fault and the least kept behind, a file of a
// few MiB reaches the same as one of a hundred at the feed's own spans.
TEST(PngWholeInflate, AFileSpentBehindItsInflateAndThenFoundDamagedIsReadAgainForLibpng) {
  if (!system_feeds()) GTEST_SKIP() << "this system does not feed the inflate";
  const struct Setup {
    const char* what;
    Layout l;
    std::size_t piece;
    int level;
    PngFeedSpans spans;
  } setups[] = {
      {"large", {4096, 6000, PNG_COLOR_TYPE_RGB_ALPHA, 1 << 20}, std::size_t{1} << 24, 0, {}},
      {"small, fed a page a fault", {300, 1000, PNG_COLOR_TYPE_RGB_ALPHA, 5000}, 100000, 1,
       {std::size_t(::sysconf(_SC_PAGESIZE)), 0}},
  };
  for (const Setup& setup : setups) {
    const FeedSpans spans(setup.spans);
    const Layout& l = setup.l;
    const Bytes rows = filtered_rows(l, 4);
    const std::size_t row_bytes = std::size_t{l.width} * 4 + 1;
    Bytes wrong_check = deflate_in_pieces(rows, setup.piece, setup.level);
    wrong_check.back() ^= 1;
    Bytes longer = rows;
    longer.insert(longer.end(), rows.begin(), rows.begin() + std::ptrdiff_t(row_bytes));
    const struct {
      const char* what;
      Bytes file;
    } cases[] = {
        {"a good stream", png_file(l, deflate_in_pieces(rows, setup.piece, setup.level))},
        {"a wrong Adler-32", png_file(l, wrong_check)},
        {"a row too many (libpng reads the picture)", png_file(l, deflate_in_pieces(longer, setup.piece, setup.level))},
    };
    for (const auto& c : cases) {
      const Read libpng = read_strips(c.file, PngInflate::Libpng, 256, false);
      for (const bool can : {true, false}) {
        std::size_t asked = 0;
        const ByteRefill refill = [&](std::uint64_t offset, std::span<std::uint8_t> out) {
          asked += out.size();
          if (!can || offset + out.size() > c.file.size()) return false;
          std::copy_n(c.file.begin() + std::ptrdiff_t(offset), out.size(), out.begin());
          return true;
        };
        const std::string what = std::string(setup.what) + ", " + c.what + (can ? "" : ", the file gone");
        const Read whole = read_strips(c.file, PngInflate::Whole, 256, true, false, false, &refill);
        EXPECT_TRUE(whole.fed || !whole.whole) << what;
        if (c.what == cases[0].what) {
          EXPECT_EQ(asked, 0u) << what << ": a whole inflate needs nothing again";
          expect_same(whole, libpng, what);
          continue;
        }
        EXPECT_GT(asked, std::min(std::size_t{16} << 20, c.file.size() / 2))
            << what << ": the file's bytes did not go back behind the inflate";
        if (can) {
          expect_same(whole, libpng, what);
        } else {
          ASSERT_FALSE(whole.result) << what;
          EXPECT_NE(whole.result.error().find("could not be read again"), std::string::npos) << what;
          EXPECT_TRUE(whole.strips.empty()) << what;
        }
      }
    }
  }
}

// A large damaged file rewritten in place after it was read: the bytes its inflate handed back
// cannot be had again as they were, so nothing is made of the old bytes and the new together
// (also where the rewrite keeps the file's size and time); the open says the file changed where
// it can tell. Left as it was, the same file opens as libpng reads it.
TEST(PngWholeInflate, AFileRewrittenBeforeItsDamagedImageDataIsReadAgainShowsNoMix) {
  if (!system_feeds()) GTEST_SKIP() << "this system does not feed the inflate";
  const Layout l{4096, 6000, PNG_COLOR_TYPE_RGB_ALPHA, 1 << 20};
  const auto damaged = [&](unsigned seed) {
    Bytes stream = deflate_in_pieces(filtered_rows(l, seed), std::size_t{1} << 24, 0);
    stream.back() ^= 1;  // a wrong Adler-32, found only once the inflate has spent the file
    return png_file(l, stream);
  };
  const Bytes first = damaged(4), second = damaged(5);
  ASSERT_EQ(first.size(), second.size());
  const test::ScratchFolder scratch;
  enum class Then { Rewritten, RewrittenTimeKept, Left };
  for (const Then then : {Then::Rewritten, Then::RewrittenTimeKept, Then::Left}) {
    const auto path = scratch.write("damaged.png", first);
    auto read = read_import_image(path);
    ASSERT_TRUE(read) << read.error().display();
    if (then != Then::Left) {
      // In place, as an editor saving over it does: the read's descriptor sees the new bytes.
      const UniqueFd out(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
      struct stat was {};
      ASSERT_EQ(::fstat(out.get(), &was), 0);
      ASSERT_EQ(::pwrite(out.get(), second.data(), second.size(), 0), ssize_t(second.size()));
      const timespec times[2] = {was.st_atim, was.st_mtim};
      if (then == Then::RewrittenTimeKept) ASSERT_EQ(::futimens(out.get(), times), 0);
    }
    std::vector<std::uint32_t> strips;
    ImportStripSink sink;
    sink.take = [&](std::uint32_t first_row, std::uint32_t, std::vector<std::uint8_t>&) {
      strips.push_back(first_row);
      return true;
    };
    const auto decoded = decode_import_read(**read, sink, ReadBytes::Spend);
    const std::string what = then == Then::Rewritten ? "rewritten" : then == Then::Left ? "left" : "its time kept";
    if (then == Then::Left) {
      const Read libpng = read_strips(first, PngInflate::Libpng, 256, false);
      ASSERT_EQ(decoded.has_value(), libpng.result.has_value());
      EXPECT_EQ(strips.size(), libpng.strips.size());
      continue;
    }
    ASSERT_FALSE(decoded) << what;
    if (then == Then::Rewritten)
      EXPECT_NE(decoded.error().display().find("changed"), std::string::npos) << decoded.error().display();
    EXPECT_TRUE(strips.empty()) << what << ": " << strips.size() << " strips made partly of the rewritten file";
  }
}

// Image data split into as many IDAT chunks as are read whole opens as libpng reads it; one
// chunk more and the read fails naming the limit, before it lists any of them (a file of
// empty chunks would otherwise ask for several times its own size).
TEST(PngWholeInflate, ImageDataSplitPastTheChunkLimitIsRefusedNamingIt) {
  const Layout l{16, 16, PNG_COLOR_TYPE_RGB_ALPHA, 1 << 20};
  const Bytes one = png_file(l, deflate_in_pieces(filtered_rows(l, 2), 4000, 6));
  const Read libpng = read_strips(one, PngInflate::Libpng, 16, false);
  ASSERT_TRUE(libpng.result) << libpng.result.error();
  // After the one IDAT with the data, empty ones up to `chunks` in all (IEND is the last 12 bytes).
  const auto split = [&](std::size_t chunks) {
    Bytes empty;
    put_chunk(empty, "IDAT", {});
    Bytes file(one.begin(), one.end() - 12);
    file.reserve(file.size() + (chunks - 1) * empty.size() + 12);
    for (std::size_t k = 1; k < chunks; ++k) file.insert(file.end(), empty.begin(), empty.end());
    file.insert(file.end(), one.end() - 12, one.end());
    return file;
  };
  for (const std::size_t chunks : {std::size_t{kMaxPngImageDataChunks}, std::size_t{kMaxPngImageDataChunks} + 1}) {
    const Bytes file = split(chunks);
    for (const PngInflate how : {PngInflate::Auto, PngInflate::Whole, PngInflate::WholeHeld}) {
      const std::string what = fmt::format("{} chunks, mode {}", chunks, int(how));
      const Read read = read_strips(file, how, 16, false);
      if (chunks == kMaxPngImageDataChunks) {
        expect_same(read, libpng, what);
        continue;
      }
      ASSERT_FALSE(read.result) << what;
      EXPECT_NE(read.result.error().find(std::to_string(kMaxPngImageDataChunks)), std::string::npos)
          << what << ": " << read.result.error();
      EXPECT_TRUE(read.strips.empty()) << what;
    }
  }
}

// A stop asked for while a large stream inflates cuts the inflate short where its data is fed
// (every page waits for the feed here, so the stop is seen within a page or so): the read
// fails as stopped, no strip is handed on, and the file's later image data was never read
// (its pages, spent behind an inflate that went on, would read as zeros).
TEST(PngWholeInflate, AStopDuringTheInflateEndsItBeforeItsFirstStrip) {
  if (!system_feeds()) GTEST_SKIP() << "this system does not feed the inflate";
  const FeedSpans small({std::size_t(::sysconf(_SC_PAGESIZE)), 0});
  const Layout l{4096, 6000, PNG_COLOR_TYPE_RGB_ALPHA, 1 << 20};
  const Bytes original = png_file(l, deflate_in_pieces(filtered_rows(l, 7), std::size_t{1} << 24, 1));
  Bytes file = original;
  const ByteRefill refill = [&](std::uint64_t offset, std::span<std::uint8_t> out) {
    std::copy_n(original.begin() + std::ptrdiff_t(offset), out.size(), out.begin());
    return true;
  };
  std::atomic<bool> stop{false};
  std::atomic<std::uint32_t> most_told{0};
  CodecLimits limits = kLimits;
  limits.consume_source = true;
  limits.refill = &refill;
  std::size_t strips = 0;
  const auto read = png_decode_strips(
      file, limits, true, 256,
      [&](std::uint32_t, std::uint32_t, std::vector<std::uint8_t>&) {
        ++strips;
        return true;
      },
      PngInflate::Whole,
      [&](std::uint32_t rows) {
        most_told = std::max(most_told.load(), rows);
        stop = true;  // the first rows told: the user gives up on the open
      },
      {}, [&] { return stop.load(); });
  ASSERT_TRUE(stop) << "the inflate told no rows: " << (read ? "read" : read.error());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "");
  EXPECT_EQ(strips, 0u);
  EXPECT_LT(most_told.load(), l.height);
  // The last quarter of the image data, short of the final MiB's chunk, as the file holds it.
  const std::size_t from = original.size() * 3 / 4, to = original.size() - (std::size_t{2} << 20);
  EXPECT_TRUE(std::equal(file.begin() + std::ptrdiff_t(from), file.begin() + std::ptrdiff_t(to),
                         original.begin() + std::ptrdiff_t(from)))
      << "the inflate read the file to its end after the stop";
}

// A progress callback that throws, from the inflate's own thread (a large picture, told as it
// inflates) or from the reading one (a small picture, told once at its end), fails the read
// with a text that says so, the memory limit's where it ran out of memory; it ends neither
// the read's threads nor the program, and no strip is handed on.
TEST(PngWholeInflate, AProgressCallbackThatThrowsFailsTheRead) {
  const Layout small{64, 100, PNG_COLOR_TYPE_RGB, 512}, large{4096, 6000, PNG_COLOR_TYPE_RGB_ALPHA, 1 << 20};
  for (const Layout* l : {&small, &large}) {
    const Bytes file = png_file(*l, deflate_in_pieces(filtered_rows(*l, 8), std::size_t{1} << 24, 1));
    for (const bool memory : {false, true}) {
      for (const PngInflate how : {PngInflate::Whole, PngInflate::WholeHeld}) {
        const std::string what = fmt::format("{}x{}, {}, mode {}", l->width, l->height, memory ? "bad_alloc" : "an error",
                                             int(how));
        std::size_t strips = 0;
        const auto read = png_decode_strips(
            file, kLimits, true, 256,
            [&](std::uint32_t, std::uint32_t, std::vector<std::uint8_t>&) {
              ++strips;
              return true;
            },
            how, [&](std::uint32_t) {
              if (memory) throw std::bad_alloc();
              throw std::runtime_error("the progress bar is gone");
            });
        ASSERT_FALSE(read) << what;
        EXPECT_EQ(read.error(), memory ? std::string(kMemoryLimitText)
                                       : std::string("the picture's progress could not be shown: the progress bar is gone"))
            << what;
        EXPECT_EQ(strips, 0u) << what;
      }
    }
  }
}

// A sink that stops, or throws, ends the read there with no more strips.
// A picture large enough for the inflate's progress to be watched by marks in its rows (one a
// 32 MiB) still reads to libpng's bytes, and tells the rows inflated, growing, up to all of
// them, before its first strip; libpng's read tells nothing.
TEST(PngWholeInflate, TellsTheRowsInflatedBeforeItsFirstStrip) {
  const Layout l{4096, 6000, PNG_COLOR_TYPE_RGB_ALPHA, 1 << 20};
  const Bytes file = png_file(l, deflate_in_pieces(filtered_rows(l, 9), std::size_t{1} << 24, 0));
  const Read libpng = read_strips(file, PngInflate::Libpng, 256, false, true);
  ASSERT_TRUE(libpng.result) << libpng.result.error();
  EXPECT_TRUE(libpng.inflated.empty());
  const Read whole = read_strips(file, PngInflate::Whole, 256, true, true);
  ASSERT_TRUE(whole.whole);
  expect_same(whole, libpng, "watched");
  ASSERT_FALSE(whole.inflated.empty());
  EXPECT_EQ(whole.inflated.back().first, l.height);
  for (std::size_t k = 0; k < whole.inflated.size(); ++k) {
    EXPECT_EQ(whole.inflated[k].second, 0u) << "told after a strip";
    if (k) EXPECT_GT(whole.inflated[k].first, whole.inflated[k - 1].first);
  }
}

// The rows the inflate is done with are unfiltered as it goes on and shown from the top in
// bands, before the first strip: each band libpng's rows, and the strips after them still
// libpng's to the byte (those rows are not unfiltered twice). When the rows come depends on the
// inflate's pace against the watching thread's, so the read is repeated until it showed some.
TEST(PngWholeInflate, ShowsTheRowsItIsDoneWithBeforeItsStrips) {
  for (const int type : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA}) {
    const Layout l{4096, 6000, type, 1 << 20};
    const Bytes file = png_file(l, deflate_in_pieces(filtered_rows(l, 5), std::size_t{1} << 24, 1));
    const Read libpng = read_strips(file, PngInflate::Libpng, 256, false);
    ASSERT_TRUE(libpng.result) << libpng.result.error();
    const std::size_t row_bytes = std::size_t{l.width} * 4;
    bool shown = false;
    for (int attempt = 0; attempt < 20 && !shown; ++attempt) {
      const Read whole = read_strips(file, PngInflate::Whole, 256, attempt % 2 == 0, true, true);
      ASSERT_TRUE(whole.whole);
      expect_same(whole, libpng, fmt::format("type {}, read {}", type, attempt));
      std::uint32_t next = 0;
      for (const Read::Seen& band : whole.seen) {
        ASSERT_EQ(band.first, next) << "type " << type << ": a band out of order";
        ASSERT_EQ(band.rows, kPngInflatedBand);
        EXPECT_EQ(band.strips_before, 0u) << "shown after a strip";
        ASSERT_LT(band.first + band.rows, l.height) << "the last rows come in the strips only";
        ASSERT_TRUE(std::equal(band.rgba.begin(), band.rgba.end(),
                               libpng.picture.begin() + std::ptrdiff_t(band.first * row_bytes)))
            << "type " << type << ": rows from " << band.first << " are not libpng's";
        next += band.rows;
      }
      shown = !whole.seen.empty();
    }
    EXPECT_TRUE(shown) << "type " << type << ": no rows were shown during the inflate";
  }
}

// A sink that takes strips from any thread gets them from the inflate's other thread while the
// inflate goes on, in order and libpng's rows to the byte. A stream then found damaged (its
// check wrong) is read again by libpng, whose strips come again from the top, replacing those,
// up to the error it gives the file alone. A sink that stops or throws on that thread ends the
// read as it does on the reading one, the throw reaching the caller. When the strips come
// depends on the inflate's pace, so each read is repeated until one came from the other thread.
TEST(PngWholeInflate, StripsTakenFromTheInflatesThreadAreLibpngsAndEndTheReadAsTheirOwn) {
  const Layout l{4096, 6000, PNG_COLOR_TYPE_RGB_ALPHA, 1 << 20};
  const std::size_t row_bytes = std::size_t{l.width} * 4;
  Bytes stream = deflate_in_pieces(filtered_rows(l, 12), std::size_t{1} << 24, 1);
  const Bytes good = png_file(l, stream);
  stream.back() ^= 1;  // the stream's Adler-32, its chunks' CRCs right
  const Bytes damaged = png_file(l, stream);
  struct Taken {
    std::uint32_t first = 0;
    bool other_thread = false;
    Bytes rgba;
  };
  enum class Sink { Takes, StopsAtTheThird, ThrowsAtTheThird };
  const auto read = [&](const Bytes& file, Sink sink, std::vector<Taken>& taken) {
    const auto reader = std::this_thread::get_id();
    return png_decode_strips(
        file, kLimits, true, 256,
        [&](std::uint32_t first, std::uint32_t n, std::vector<std::uint8_t>& strip) {
          taken.push_back({first, std::this_thread::get_id() != reader, Bytes(strip.begin(), strip.begin() + std::ptrdiff_t(n * row_bytes))});
          if (sink != Sink::Takes && taken.size() == 3) {
            if (sink == Sink::ThrowsAtTheThird) throw std::runtime_error("sink");
            return false;
          }
          std::vector<std::uint8_t> other(strip.size(), 0xCD);
          strip.swap(other);
          return true;
        },
        PngInflate::Whole, [](std::uint32_t) {}, {}, {}, PngStripThread::Any);
  };
  const Read libpng = read_strips(good, PngInflate::Libpng, 256, false);
  ASSERT_TRUE(libpng.result) << libpng.result.error();
  const Read libpng_damaged = read_strips(damaged, PngInflate::Libpng, 256, false);
  const auto came_early = [](const std::vector<Taken>& taken) {
    return std::any_of(taken.begin(), taken.end(), [](const Taken& t) { return t.other_thread; });
  };
  bool early = false;
  for (int attempt = 0; attempt < 20 && !early; ++attempt) {
    std::vector<Taken> taken;
    const auto result = read(good, Sink::Takes, taken);
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(taken.size(), libpng.strips.size());
    for (std::size_t k = 0; k < taken.size(); ++k) {
      ASSERT_EQ(taken[k].first, libpng.strips[k].first);
      ASSERT_TRUE(std::equal(taken[k].rgba.begin(), taken[k].rgba.end(),
                             libpng.picture.begin() + std::ptrdiff_t(taken[k].first * row_bytes)))
          << "rows from " << taken[k].first << " are not libpng's";
    }
    early = came_early(taken);
  }
  EXPECT_TRUE(early) << "no strip came while the inflate went on";
  early = false;
  for (int attempt = 0; attempt < 20 && !early; ++attempt) {
    std::vector<Taken> taken;
    const auto result = read(damaged, Sink::Takes, taken);
    ASSERT_EQ(result.has_value(), libpng_damaged.result.has_value());
    if (!result) EXPECT_EQ(result.error(), libpng_damaged.result.error());
    // libpng's own strips follow the last that came from the top.
    std::size_t restart = 0;
    for (std::size_t k = 0; k < taken.size(); ++k)
      if (taken[k].first == 0) restart = k;
    ASSERT_EQ(taken.size() - restart, libpng_damaged.strips.size());
    for (std::size_t k = restart; k < taken.size(); ++k) {
      EXPECT_FALSE(taken[k].other_thread);
      ASSERT_EQ(taken[k].first, libpng_damaged.strips[k - restart].first);
    }
    early = came_early(taken);
  }
  EXPECT_TRUE(early) << "no strip of the damaged file came while the inflate went on";
  for (const Sink sink : {Sink::StopsAtTheThird, Sink::ThrowsAtTheThird}) {
    bool third_early = false;
    for (int attempt = 0; attempt < 20 && !third_early; ++attempt) {
      std::vector<Taken> taken;
      if (sink == Sink::ThrowsAtTheThird) {
        EXPECT_THROW((void)read(good, sink, taken), std::runtime_error);
      } else {
        const auto result = read(good, sink, taken);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "");
      }
      ASSERT_EQ(taken.size(), 3u);
      third_early = taken[2].other_thread;
    }
    EXPECT_TRUE(third_early) << "the third strip never came while the inflate went on";
  }
}

// A read started over from the top (the inflate had handed its first strip on from its other
// thread before a row after it was found damaged) brings strip 0 again while the first one's
// tiles may still be in the making, where nothing watches the rows (an export, the probe): the
// task making them from the first ends before the one from the second begins, or both would
// assign the same cells' tiles. QUORIL_HOLD_STRIP_TILES keeps each strip's task from making its
// tiles until the next strip's task has begun, so two at once on one row are always caught (the
// program stops there); the pool is given threads to spare so that task can begin beside a held
// one. A bad filter in the second strip's rows stops the other thread after exactly one strip; a
// wrong check is found only after the inflate, which may have handed on more. Either way the
// open gives libpng's own read. When the strips come depends on the inflate's pace, so each open
// is repeated until one strip came early.
TEST(PngWholeInflate, AStripTakenAgainHasItsTilesMadeOnlyOnceTheFirstsAreMade) {
  if (!system_feeds()) GTEST_SKIP() << "this system does not feed the inflate: no strip comes from its other thread";
  // At least 32 MiB of image data, which only then is fed to the inflate and handed on early.
  const Layout l{16384, 1000, PNG_COLOR_TYPE_RGB_ALPHA, 1 << 20};
  const std::size_t row_stride = std::size_t{l.width} * 4 + 1;
  const Bytes rows = filtered_rows(l, 21);
  struct Case {
    const char* name;
    bool one_strip_early;  // the read started over must have followed exactly one early strip
  };
  const Case cases[] = {{"a bad filter in the second strip", true}, {"a wrong check", false}};
  const test::ScratchFolder dir;
  const auto hold = dir.write("hold", {});
  ASSERT_EQ(::setenv("QUORIL_HOLD_STRIP_TILES", hold.c_str(), 1), 0);
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 4);
  tbb::task_arena arena(4);
  auto store = make_tile_store(nullptr, kMinCachePages);
  for (const Case& c : cases) {
    Bytes damaged = rows;
    if (c.one_strip_early) damaged[300 * row_stride] = 7;
    Bytes stream = deflate_in_pieces(damaged, std::size_t{1} << 25, 1);
    if (!c.one_strip_early) stream.back() ^= 1;  // the stream's Adler-32, its chunks' CRCs right
    const auto path = dir.write("damaged.png", png_file(l, stream));
    const auto libpng = decode_import_image(path);
    bool early_then_again = false;
    int attempts = 0;
    for (; attempts < 20 && !early_then_again; ++attempts) {
      std::mutex lock;
      std::vector<bool> early;
      PictureRowsWatch watch;
      const auto reader = std::this_thread::get_id();
      watch.after_strip = [&] {
        std::lock_guard held(lock);
        early.push_back(std::this_thread::get_id() != reader);
      };
      const auto opened = arena.execute([&] { return open_image_document(store, path, nullptr, &watch); });
      ASSERT_EQ(opened.has_value(), libpng.has_value()) << c.name;
      if (!libpng) EXPECT_EQ(opened.error().display(), libpng.error().display()) << c.name;
      const auto came_early = std::count(early.begin(), early.end(), true);
      early_then_again = came_early > 0 && std::size_t(came_early) < early.size() &&
                         (!c.one_strip_early || came_early == 1);
    }
    EXPECT_TRUE(early_then_again) << c.name << ": no open had its strips come early and again, in " << attempts;
  }
  ::unsetenv("QUORIL_HOLD_STRIP_TILES");
}

TEST(PngWholeInflate, ASinkThatStopsOrThrowsEndsTheRead) {
  const Layout l{64, 100, PNG_COLOR_TYPE_RGB, 512};
  const Bytes file = png_file(l, deflate_in_pieces(filtered_rows(l, 3), 4000, 1));
  for (const bool throws : {false, true}) {
    int strips = 0;
    const auto take = [&](std::uint32_t, std::uint32_t, std::vector<std::uint8_t>&) {
      if (++strips < 3) return true;
      if (throws) throw std::runtime_error("sink");
      return false;
    };
    const std::uint64_t before = png_whole_inflates();
    if (throws) {
      EXPECT_THROW((void)png_decode_strips(file, kLimits, true, 16, take, PngInflate::Whole), std::runtime_error);
    } else {
      const auto read = png_decode_strips(file, kLimits, true, 16, take, PngInflate::Whole);
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), "");
    }
    EXPECT_EQ(strips, 3);
    EXPECT_EQ(png_whole_inflates(), before + 1);
  }
}

}  // namespace
}  // namespace quoril::png_whole_inflate_test
