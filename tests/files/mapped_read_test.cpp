#include "files/mapped_read.h"

#include "syscall_hooks.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

using namespace quoril;
using namespace quoril::test;
namespace fs = std::filesystem;

TEST(MappedRead, HoldsTheFilesBytesAndRefusesWhatItDoesNotMap) {
  ScratchFolder dir;
  std::string contents(70000, '\0');
  for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = char(i * 7 + i / 251);
  write_text(dir / "f", contents);
  const auto mapped = map_file_for_reading(dir / "f", contents.size());
  ASSERT_NE(mapped, nullptr);
  mapped->load(0, contents.size());
  ASSERT_EQ(mapped->bytes().size(), contents.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped->bytes().data()), contents.size()), contents);
  EXPECT_TRUE(mapped->intact());

  write_text(dir / "empty", "");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  const struct {
    const char* what;
    fs::path path;
    std::uint64_t limit;
  } refused[] = {{"over the limit", dir / "f", contents.size() - 1},
                 {"empty", dir / "empty", 100},
                 {"a pipe", dir / "fifo", 100},
                 {"a folder", dir / "folder", 100},
                 {"missing", dir / "none", 100}};
  for (const auto& r : refused) EXPECT_EQ(map_file_for_reading(r.path, r.limit), nullptr) << r.what;
}

// Another program cuts the file short while it is mapped: the pages past the cut read as zeros
// instead of ending the program, and the mapping says it no longer holds the file. A file that
// grows says so too.
TEST(MappedRead, AFileCutWhileMappedReadsAsZerosAndSaysSo) {
  ScratchFolder dir;
  const long page = ::sysconf(_SC_PAGESIZE);
  write_text(dir / "f", std::string(std::size_t(page) * 3, 'x'));
  const auto mapped = map_file_for_reading(dir / "f", 1 << 20);
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(mapped->bytes()[std::size_t(page) * 2], 'x');
  ASSERT_EQ(::truncate((dir / "f").c_str(), page), 0);
  EXPECT_EQ(mapped->bytes()[0], 'x');
  EXPECT_EQ(mapped->bytes()[std::size_t(page) * 2 + 5], 0);
  EXPECT_EQ(mapped->bytes()[std::size_t(page) + 1], 0);
  EXPECT_FALSE(mapped->intact());

  write_text(dir / "g", std::string(std::size_t(page), 'y'));
  const auto grown = map_file_for_reading(dir / "g", 1 << 20);
  ASSERT_NE(grown, nullptr);
  EXPECT_TRUE(grown->intact());
  ASSERT_EQ(::truncate((dir / "g").c_str(), page * 2), 0);
  EXPECT_FALSE(grown->intact());
  EXPECT_TRUE(mapped->bytes()[0] == 'x') << "a second mapping leaves the first one's pages alone";
}

// The guard answers for its own mappings only: a cut page of any other mapping still ends the
// process by SIGBUS, as it did before the guard was put in front.
TEST(MappedReadDeathTest, AFaultOutsideTheGuardedMappingsStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchFolder dir;
  const long page = ::sysconf(_SC_PAGESIZE);
  write_text(dir / "guarded", std::string(std::size_t(page), 'x'));
  write_text(dir / "other", std::string(std::size_t(page) * 2, 'x'));
  EXPECT_EXIT(
      {
        const auto guarded = map_file_for_reading(dir / "guarded", 1 << 20);
        if (!guarded) std::_Exit(3);
        const int fd = ::open((dir / "other").c_str(), O_RDONLY);
        auto* other = static_cast<volatile const char*>(::mmap(nullptr, std::size_t(page) * 2, PROT_READ, MAP_PRIVATE, fd, 0));
        if (::truncate((dir / "other").c_str(), 0) != 0) std::_Exit(4);
        const char c = other[page];
        std::_Exit(c == 0 ? 5 : 6);
      },
      ::testing::KilledBySignal(SIGBUS), "");
}
