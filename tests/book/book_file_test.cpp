/*
 * Exercises the book file format from memory to disk. A small two-page book is encoded, then its
 * bytes or its fields are damaged one at a time, and the exact refusal text is compared. Encoding
 * accepts a book that breaks the rules, which lets the same broken book be put to the validator
 * and then to the decoder. Disk tests work in a temporary directory owned by a fixture, and one of
 * them swaps in its own read call to change the file halfway through an open.
 */
#include "book/book_file.h"
#include "files/file_syscalls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

namespace quoril {
namespace {

namespace fs = std::filesystem;

// The base book the tests edit, valid as it stands. Its two pages differ where the format has
// optional or empty parts: one has a title, document bytes and no setup of its own, the other an
// empty title, a setup and no document. Ids 3 and 7 lie below the next id 9; the duplicate-id
// cases depend on the first page having id 3.
BookFile two_page_book() {
  BookFile b;
  b.page_width = 64;
  b.page_height = 48;
  b.dpi = 300.0f;
  b.page_color = Rgb8{255, 250, 240};
  b.layout = 1;
  b.right_to_left = true;
  b.default_setup = {12.0f, 24.0f};
  b.current_page = 1;
  b.next_page_id = 9;
  b.pages.push_back({3, "Cover", std::nullopt, "illustration", {1, 2, 3}});
  b.pages.push_back({7, "", PageSetup{0.0f, 5.0f}, "vector", {}});
  return b;
}

// Encodes without requiring a valid book. The check is an EXPECT because ASSERT needs a void
// function, so after a failed encode the caller goes on with an empty vector.
std::vector<std::uint8_t> bytes_of(const BookFile& b) {
  auto bytes = encode_book_file(b);
  EXPECT_TRUE(bytes.has_value());
  return bytes.value_or(std::vector<std::uint8_t>{});
}

// Returns the text "decoded" on success, so a file that is wrongly accepted shows up as an
// ordinary string mismatch.
std::string decode_error(std::span<const std::uint8_t> bytes) {
  auto decoded = decode_book_file(bytes);
  return decoded ? std::string("decoded") : decoded.error();
}

TEST(BookFile, RoundTripsAndPinsTheHeaderLayout) {
  const BookFile b = two_page_book();
  const auto bytes = bytes_of(b);
  // Magic, version 1, 64 x 48, then the paper colour tag at 24 and binding at 28.
  const std::uint8_t head[] = {'Q', 'U', 'O', 'R', 'L', 'B', 'K', 0, 1, 0, 0, 0, 64, 0, 0, 0, 48, 0, 0, 0};
  ASSERT_GE(bytes.size(), sizeof head);
  EXPECT_EQ(0, std::memcmp(bytes.data(), head, sizeof head));
  // The tag takes one byte and the three colour bytes follow at 25 to 27, which puts the binding
  // at 28.
  EXPECT_EQ(bytes[24], 1);
  EXPECT_EQ(bytes[28], 1);  // right bound
  auto decoded = decode_book_file(bytes);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(*decoded, b);

  BookFile plain = b;
  plain.page_color.reset();
  // current_page stays 1 here although there are no pages left, and the decoder is expected to
  // accept that.
  plain.pages.clear();  // a Book of no pages is a valid file
  const auto plain_bytes = bytes_of(plain);
  EXPECT_EQ(plain_bytes.size(), 59u);  // first page entry at 59 without a paper colour
  ASSERT_TRUE(decode_book_file(plain_bytes).has_value());
}

TEST(BookFile, RefusesBrokenFilesWithTheirReasons) {
  const auto good = bytes_of(two_page_book());
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    std::string error;
  };
  // Magic (8 bytes) and version (4) make 12 bytes. Cut to 11, the file is not recognised at all;
  // cut to 12, it passes both checks and fails in the body. Byte 8 is the low byte of the
  // little-endian version.
  const Case cases[] = {
      {"short", [](auto& b) { b.resize(11); }, "not a Quoril book project"},
      {"magic", [](auto& b) { b[0] = 'X'; }, "not a Quoril book project"},
      {"version 0", [](auto& b) { b[8] = 0; }, "unsupported book project version 0"},
      {"version 2", [](auto& b) { b[8] = 2; }, "unsupported book project version 2"},
      {"header only", [](auto& b) { b.resize(12); }, ""},
      {"colour tag", [](auto& b) { b[24] = 2; }, ""},
      {"binding", [](auto& b) { b[28] = 2; }, ""},
      {"flag", [](auto& b) { b[32] = 2; }, ""},
      {"trailing byte", [](auto& b) { b.push_back(0); }, "decode failed: Slice had bytes remaining after deserialization"},
      {"truncated", [](auto& b) { b.pop_back(); }, ""},
  };
  for (const Case& c : cases) {
    auto bytes = good;
    c.damage(bytes);
    const std::string error = decode_error(bytes);
    // An empty expected text pins only the prefix; the detail after it is left open.
    if (c.error.empty())
      EXPECT_TRUE(error.starts_with("decode failed: ")) << c.name << ": " << error;
    else
      EXPECT_EQ(error, c.error) << c.name;
  }
}

TEST(BookFile, ValidationNamesTheFirstBrokenRule) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::function<void(BookFile&)> edit;
    std::string error;    // empty: valid
    // Title, mode id and page count are limited while the bytes are being read, so those refusals
    // carry the "decode failed" prefix and no page number. For the other rules the decoder must
    // give the validator's own text.
    std::string decoded = {};  // the decoder's own limit, when it catches the field first
  };
  const Case cases[] = {
      {"width 0", [](BookFile& b) { b.page_width = 0; }, "book page width and height must each be between 1 and 16384 pixels"},
      {"height 16385", [](BookFile& b) { b.page_height = 16385; }, "book page width and height must each be between 1 and 16384 pixels"},
      {"edge 16384", [](BookFile& b) { b.page_height = 16384; }, ""},
      {"dpi 0", [](BookFile& b) { b.dpi = 0; }, "book page DPI must be a finite positive number"},
      {"dpi nan", [nan](BookFile& b) { b.dpi = nan; }, "book page DPI must be a finite positive number"},
      {"dpi subnormal", [](BookFile& b) { b.dpi = std::numeric_limits<float>::denorm_min(); }, ""},
      {"bleed nan", [nan](BookFile& b) { b.default_setup.bleed = nan; }, "book default page setup bleed and safe margins must be finite numbers"},
      {"safe negative", [](BookFile& b) { b.default_setup.safe = -1; }, "book default page setup bleed and safe margins cannot be negative"},
      {"bleed negative zero", [](BookFile& b) { b.default_setup.bleed = -0.0f; }, ""},
      {"page setup", [](BookFile& b) { b.pages[1].setup = PageSetup{-2, 0}; }, "book page 2 setup bleed and safe margins cannot be negative"},
      {"zero id", [](BookFile& b) { b.pages[1].id = 0; }, "book page 2 has an invalid zero id"},
      {"reserved id", [kMax](BookFile& b) { b.pages[0].id = kMax - 1; }, "book page 1 exhausts the reserved id range"},
      {"max id", [kMax](BookFile& b) { b.pages[0].id = kMax; }, "book page 1 exhausts the reserved id range"},
      {"duplicate id", [](BookFile& b) { b.pages[1].id = 3; }, "book page id 3 is duplicated"},
      {"next id", [kMax](BookFile& b) { b.next_page_id = kMax; }, "book next page id uses the reserved maximum value"},
      {"title 4096", [](BookFile& b) { b.pages[0].title.assign(4096, 'a'); }, ""},
      {"title 4097", [](BookFile& b) { b.pages[0].title.assign(4097, 'a'); }, "book page 1 title exceeds the 4096 byte safety limit", "decode failed: book page title exceeds the 4096 byte safety limit"},
      {"mode 65", [](BookFile& b) { b.pages[1].mode_id.assign(65, 'm'); }, "book page 2 mode id exceeds the 64 byte safety limit", "decode failed: book page mode id exceeds the 64 byte safety limit"},
      {"pages 1025", [](BookFile& b) {
         b.pages.clear();
         // Ids 1 to 1025 are unique and non-zero, so no rule about zero or repeated ids can answer
         // before the page count does.
         for (std::uint64_t i = 1; i <= 1025; ++i) b.pages.push_back({i, "", std::nullopt, "illustration", {}});
       }, "book contains 1025 pages; the safety limit is 1024", "decode failed: book page count exceeds the 1024 page safety limit"},
  };
  for (const Case& c : cases) {
    BookFile b = two_page_book();
    c.edit(b);
    auto valid = validate_book_file(b);
    if (c.error.empty()) {
      // The streamed error() is evaluated only when the check fails, which is the only time the
      // result holds an error.
      EXPECT_TRUE(valid.has_value()) << c.name << ": " << valid.error();
    } else {
      ASSERT_FALSE(valid.has_value()) << c.name;
      EXPECT_EQ(valid.error(), c.error) << c.name;
      // The decoder refuses the same file with the same words.
      EXPECT_EQ(decode_error(bytes_of(b)), c.decoded.empty() ? c.error : c.decoded) << c.name;
    }
  }
}

TEST(BookFile, DecodeRefusesDeclaredLengthsPastTheirLimitsBeforeReading) {
  // A title that claims 4097 bytes in a tiny file: refused by its limit, not by running out.
  BookFile b = two_page_book();
  // The offsets below hold only without a paper colour; its three bytes would shift everything
  // after the tag.
  b.page_color.reset();
  b.pages = {{1, "t", std::nullopt, "illustration", {}}};
  auto bytes = bytes_of(b);
  // The page entry starts at 59 with an 8-byte id, so the title's 8-byte length is at 67. The
  // title really holds one byte, yet the length will claim 4097.
  const std::size_t title_length_at = 59 + 8;
  const std::uint64_t claimed = 4097;
  std::memcpy(bytes.data() + title_length_at, &claimed, 8);
  EXPECT_EQ(decode_error(bytes), "decode failed: book page title exceeds the 4096 byte safety limit");
  const std::uint64_t pages = 1025;
  // The page count fills the 8 bytes just before the first entry, 51 to 58. The oversized title
  // length is still in place, so getting the count's message shows that the count is checked
  // before any page is read.
  std::memcpy(bytes.data() + 51, &pages, 8);
  EXPECT_EQ(decode_error(bytes), "decode failed: book page count exceeds the 1024 page safety limit");
}

class BookFileWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart. Tests within one process
    // share the name, so the directory is emptied before and after each of them; the entry count
    // below relies on that.
    dir_ = fs::temp_directory_path() / ("quoril-book-file-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(BookFileWrite, WritesReadsBackAndKeepsTheOldFileOnRefusal) {
  const fs::path path = dir_ / "Vol 1.quorilbook";
  const BookFile b = two_page_book();
  auto outcome = write_book_file(path, b);
  ASSERT_TRUE(std::holds_alternative<BookSaved>(outcome));
  EXPECT_EQ(std::get<BookSaved>(outcome).bytes, fs::file_size(path));
  auto read = read_book_file_bytes(path);
  ASSERT_TRUE(read.has_value()) << read.error();
  auto decoded = decode_book_file(*read);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(*decoded, b);

  BookFile bad = b;
  // Repeats the first page's id, so the save is refused while a good file already sits at the
  // path. That file must keep its bytes.
  bad.pages[1].id = 3;
  auto refused = write_book_file(path, bad);
  ASSERT_TRUE(std::holds_alternative<BookNotSaved>(refused));
  EXPECT_NE(std::get<BookNotSaved>(refused).error.find("book page id 3 is duplicated"), std::string::npos);
  EXPECT_EQ(read_book_file_bytes(path).value(), *read);
  // No staging file is left beside the Book.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(BookFileWrite, ReadingRefusesWhatIsNotABookFile) {
  EXPECT_FALSE(read_book_file_bytes(dir_ / "missing.quorilbook").has_value());
  auto folder = read_book_file_bytes(dir_);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error(), "the Book is not a regular file");
}

// Another program appends to the Book while its bytes are read: the open asks to be tried
// again instead of decoding half of one save and half of another.
struct BookGrowsWhileRead : FileSyscalls {
  fs::path path;
  // Limits the change to one appended byte, however many reads the open makes.
  bool grown = false;
  ssize_t read(int fd, void* buffer, std::size_t size) override {
    if (!grown) {
      grown = true;
      // The temporary stream is flushed and closed at the end of this statement, so the extra byte
      // is in the file before the real read below runs.
      std::ofstream(path, std::ios::binary | std::ios::app) << "x";
    }
    return FileSyscalls::read(fd, buffer, size);
  }
};

TEST_F(BookFileWrite, ABookChangedWhileItIsReadIsRefused) {
  const fs::path path = dir_ / "Vol 1.quorilbook";
  // Saved before the replacement calls are installed, so the book is complete on disk and only the
  // open meets the growth.
  ASSERT_TRUE(std::holds_alternative<BookSaved>(write_book_file(path, two_page_book())));
  BookGrowsWhileRead grows;
  grows.path = path;
  // Declared after the object it refers to, so it is destroyed first and never outlives it.
  ScopedFileSyscalls scope(grows);
  auto read = read_book_file_bytes(path);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), "the Book changed on disk while Quoril was opening it; try again");
}

}  // namespace
}  // namespace quoril
