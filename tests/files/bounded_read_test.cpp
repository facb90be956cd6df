#include "files/bounded_read.h"

#include "syscall_hooks.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <variant>

using namespace quoril;
using namespace quoril::test;
namespace fs = std::filesystem;

namespace {

template <typename T>
const T* error_as(const auto& result) {
  return result ? nullptr : std::get_if<T>(&result.error().value);
}

// Reports every opened file as this size, so the reads disagree with the size test.
struct ReportedSize : HookedSyscalls {
  off_t size = 0;
  int fstat(int fd, struct stat* st) override {
    const int r = HookedSyscalls::fstat(fd, st);
    st->st_size = size;
    return r;
  }
};

}  // namespace

TEST(BoundedRead, LimitBoundary) {
  ScratchFolder dir;
  const std::string contents(200000, 'x');  // several read chunks
  write_text(dir / "f", contents);
  auto whole = read_bounded_file(dir / "f", contents.size());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->size(), contents.size());

  auto over = read_bounded_file(dir / "f", contents.size() - 1);
  const auto* too_large = error_as<BoundedReadError::TooLarge>(over);
  ASSERT_NE(too_large, nullptr);
  EXPECT_EQ(too_large->bytes, contents.size());

  write_text(dir / "empty", "");
  auto empty = read_bounded_file(dir / "empty", 0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// A read that can tell from its head how much it needs stops there: the chunks past it are
// never read. Told nothing, it reads the whole file.
TEST(BoundedRead, AReadThatKnowsWhatItNeedsStopsThere) {
  ScratchFolder dir;
  std::string contents(1'000'000, 'x');
  contents[0] = 7;  // the head says how many 64 KiB chunks are needed
  write_text(dir / "f", contents);
  struct Case {
    bool tells;
    std::size_t size;
    int reads_at_most;
  };
  for (const Case c : {Case{true, 7 * 65536 + 5, 9}, Case{false, contents.size(), 17}}) {
    HookedSyscalls calls;
    ScopedFileSyscalls scope(calls);
    std::uint64_t told_size = 0;
    auto head = read_bounded_file(dir / "f", contents.size(),
                                  [&](std::span<const std::uint8_t> so_far, std::uint64_t size) -> std::optional<std::uint64_t> {
                                    told_size = size;
                                    if (!c.tells || so_far.empty()) return std::nullopt;
                                    return std::uint64_t{so_far[0]} * 65536 + 5;
                                  });
    ASSERT_TRUE(head);
    EXPECT_EQ(head->size(), c.size);
    // Nor is more held than that: a last chunk cut to fit, not read past into a buffer grown
    // to twice the size (a copy of everything read so far, at print sizes a canvas).
    EXPECT_EQ(head->capacity(), c.size) << c.tells;
    EXPECT_EQ(told_size, contents.size());
    EXPECT_LE(calls.counts[static_cast<int>(Op::Read)].load(), c.reads_at_most) << c.tells;
  }
}

TEST(BoundedRead, RefusesWhatIsNotARegularFile) {
  ScratchFolder dir;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0666), 0);
  fs::create_directory(dir / "folder");
  for (const fs::path& path : {dir / "pipe", dir / "folder", fs::path("/dev/null")}) {
    HookedSyscalls calls;
    ScopedFileSyscalls scope(calls);
    auto result = read_bounded_file(path, 100);
    EXPECT_NE(error_as<BoundedReadError::NotRegularFile>(result), nullptr) << path;
    EXPECT_EQ(calls.counts[static_cast<int>(Op::Openat)].load(), 0) << path;
  }
  auto missing = read_bounded_file(dir / "missing", 100);
  const auto* io = error_as<BoundedReadError::Io>(missing);
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->error_number, ENOENT);

  write_text(dir / "target", "linked");
  fs::create_symlink(dir / "target", dir / "link");
  auto linked = read_bounded_file(dir / "link", 100);
  ASSERT_TRUE(linked);
  EXPECT_EQ(std::string(linked->begin(), linked->end()), "linked");
}

TEST(BoundedRead, DataPastTheReportedSize) {
  ScratchFolder dir;
  write_text(dir / "f", std::string(100, 'g'));
  ReportedSize grown;
  grown.size = 10;  // the file grew after its size was read
  ScopedFileSyscalls scope(grown);
  EXPECT_TRUE(read_bounded_file(dir / "f", 100));
  auto over = read_bounded_file(dir / "f", 99);
  const auto* too_large = error_as<BoundedReadError::TooLarge>(over);
  ASSERT_NE(too_large, nullptr);
  EXPECT_EQ(too_large->bytes, 100u);

  grown.size = 1000;  // it shrank: the shorter contents are the result
  auto shrunk = read_bounded_file(dir / "f", 1000);
  ASSERT_TRUE(shrunk);
  EXPECT_EQ(shrunk->size(), 100u);
}

TEST(BoundedRead, FailuresAndMemory) {
  ScratchFolder dir;
  write_text(dir / "f", "data");
  {
    HookedSyscalls calls;
    calls.hook = [](Op op, std::string_view, int index) {
      return op == Op::Read && index == 0 ? EINTR : op == Op::Read && index == 1 ? EIO : 0;
    };
    ScopedFileSyscalls scope(calls);
    const auto result = read_bounded_file(dir / "f", 10);
    const auto* io = error_as<BoundedReadError::Io>(result);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->error_number, EIO);
    EXPECT_EQ(calls.counts[static_cast<int>(Op::Close)].load(), 1);
  }
  {
    // A size no machine can hold is refused before anything is reserved.
    ReportedSize huge;
    huge.size = off_t(1) << 60;
    ScopedFileSyscalls scope(huge);
    auto result = read_bounded_file(dir / "f", std::uint64_t(1) << 62);
    EXPECT_NE(error_as<BoundedReadError::OutOfMemory>(result), nullptr);
  }
}

// A read that knows it needs tens of megabytes more reads them in ranges at once: the same bytes
// as one read after another, cut where the file turns out shorter than it said, and a range
// that fails fails the read.
TEST(BoundedRead, ALargeReadInRangesAtOnceHoldsTheFilesBytes) {
  ScratchFolder dir;
  constexpr std::size_t kSize = (100u << 20) + 12345;  // ranges of 16 MiB and a short last one
  std::string contents(kSize, '\0');
  for (std::size_t i = 0; i < kSize; ++i) contents[i] = char((i * 2654435761u) >> 13);
  write_text(dir / "f", contents);
  const auto all = [](std::span<const std::uint8_t>, std::uint64_t size) -> std::optional<std::uint64_t> { return size; };
  const auto equal = [&](const std::vector<std::uint8_t>& got, std::size_t n) {
    return got.size() == n && std::equal(got.begin(), got.end(), contents.begin(),
                                         [](std::uint8_t a, char b) { return a == std::uint8_t(b); });
  };
  {
    HookedSyscalls calls;
    ScopedFileSyscalls scope(calls);
    const auto whole = read_bounded_file(dir / "f", kSize, all);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(equal(*whole, kSize)) << "not the file's bytes";
    EXPECT_GE(calls.counts[static_cast<int>(Op::Pread)].load(), 6) << "not read in ranges";
  }
  {
    // The file is shorter than its size said: the contents end where it does.
    ReportedSize larger;
    larger.size = off_t(kSize + (40u << 20));
    ScopedFileSyscalls scope(larger);
    const auto shrunk = read_bounded_file(dir / "f", kSize + (40u << 20), all);
    ASSERT_TRUE(shrunk);
    EXPECT_TRUE(equal(*shrunk, kSize));
  }
  {
    HookedSyscalls calls;
    calls.hook = [](Op op, std::string_view, int index) { return op == Op::Pread && index == 3 ? EIO : 0; };
    ScopedFileSyscalls scope(calls);
    const auto failed = read_bounded_file(dir / "f", kSize, all);
    const auto* io = error_as<BoundedReadError::Io>(failed);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->error_number, EIO);
    EXPECT_EQ(calls.counts[static_cast<int>(Op::Close)].load(), 1);
  }
}
