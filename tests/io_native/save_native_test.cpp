/*
 * Runs the staged native save in a real temporary folder and checks both the returned result and
 * what stays on disk. A save takes either a finished ZIP container or an encoder that streams a
 * record, writes it to a staging file, and then swaps that in for the destination. Trouble before
 * the swap must leave the old file untouched, while trouble after it becomes a warning on a
 * successful save. Faults come from a FileSyscalls table installed for one scope. The final test
 * covers the in-memory encoder and its size cap.
 */
#include "io/native/container/container_verify.h"
#include "io/native/container/container_writer.h"
#include "files/file_syscalls.h"
#include "records/record_writer.h"
#include "io/native/save/save_native.h"
#include "io_native/zip_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace quoril {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::bytes_of;

// The version goes out least significant byte first, so 70 becomes 46 00 00 00 after the eight
// stamp bytes. One more byte follows, making 13 in total.
Bytes manifest(std::uint32_t version) {
  Bytes m = bytes_of("MORVINEL");
  for (int i = 0; i < 4; ++i) m.push_back(static_cast<std::uint8_t>(version >> (8 * i)));
  m.push_back(0x5A);
  return m;
}

// Tests compare the saved file with the result of a second call, which relies on equal input
// assembling to equal bytes.
Bytes stamped_container(std::uint32_t manifest_version) {
  const std::vector<ContainerTileStream> streams{{TileFolder::Layers, 1, {{0, Bytes{1, 2}}}}};
  return *assemble_native_container(manifest(manifest_version), streams, std::nullopt);
}

class SaveNative : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so the template has to be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/quoril-save-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ / "drawing.quoril";
  }
  void TearDown() override { fs::remove_all(dir_); }

  void put_old_file() {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before stat records its inode.
    std::ofstream(path_, std::ios::binary) << "previous version";
    ASSERT_EQ(::stat(path_.c_str(), &old_), 0);
  }
  Bytes contents() const {
    std::ifstream in(path_, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // The destination still holds the old bytes in the old inode, and nothing else is left.
  void expect_old_file_intact() const {
    EXPECT_EQ(contents(), bytes_of("previous version"));
    struct stat now {};
    ASSERT_EQ(::stat(path_.c_str(), &now), 0);
    // A replacement by rename would bring in another inode, so this catches a swap even when the
    // bytes are identical.
    EXPECT_EQ(now.st_ino, old_.st_ino);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  }

  fs::path dir_, path_;
  struct stat old_ {};
};

TEST_F(SaveNative, WritesContainersAndRecordStreams) {
  const Bytes zip = stamped_container(70);
  auto saved = save_native_document_staged(SaveBody{zip}, path_);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_FALSE(saved->durability_warning);
  EXPECT_EQ(contents(), zip);

  DocumentRecordEncoder encode = [](RecordSink& sink) {
    // 24 is the little-endian version that opens the record. The encoder supplies no stamp, yet
    // the file begins with its eight bytes, so the save adds them.
    const Bytes record = {24, 0, 0, 0, 0xAB};
    return sink.write(record);
  };
  saved = save_native_document_staged(SaveBody{std::move(encode)}, path_);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(contents(), test::from_hex("4d4f5256494e454c 18000000 ab"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(SaveNative, BodyThatDoesNotReadBackIsNeverCommitted) {
  put_old_file();
  // The container assembles without trouble; version 69 in its manifest is what gets refused, and
  // that happens before the destination is touched.
  const auto saved = save_native_document_staged(SaveBody{stamped_container(69)}, path_);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("write failed: ")) << saved.error();
  EXPECT_NE(saved.error().find(read_back_failure(
                "its native ZIP manifest has version 69, expected 70")),
            std::string::npos)
      << saved.error();
  expect_old_file_intact();
}

TEST_F(SaveNative, EncoderFailureKeepsThePreviousFile) {
  put_old_file();
  DocumentRecordEncoder encode = [](RecordSink&) -> std::expected<void, EncodeError> {
    return std::unexpected(EncodeError::field("text layer is too long"));
  };
  const auto saved = save_native_document_staged(SaveBody{std::move(encode)}, path_);
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find("encode failed: text layer is too long"), std::string::npos)
      << saved.error();
  expect_old_file_intact();
}

// Fails fsync on folders or on regular files.
class FailingSync : public FileSyscalls {
 public:
  explicit FailingSync(bool folders) : folders_(folders) {}
  int fsync(int fd) override {
    struct stat st {};
    // With the flag true this matches only folder descriptors, with false only the others. A
    // descriptor that fstat cannot read falls through to the real call.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) == folders_) {
      errno = EIO;
      return -1;
    }
    return FileSyscalls::fsync(fd);
  }

 private:
  bool folders_;
};

TEST_F(SaveNative, SyncFailuresAreReported) {
  put_old_file();
  {
    // The staging file is synced before the swap, so a failure here fails the save. The folder
    // sync tested below comes when the new file is already in place, and can only yield a warning.
    FailingSync table(/*folders=*/false);
    ScopedFileSyscalls scoped(table);
    const auto saved = save_native_document_staged(SaveBody{stamped_container(70)}, path_);
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().find("could not sync staging file: "), std::string::npos);
  }
  expect_old_file_intact();
  {
    FailingSync table(/*folders=*/true);
    ScopedFileSyscalls scoped(table);
    const auto saved = save_native_document_staged(SaveBody{stamped_container(70)}, path_);
    ASSERT_TRUE(saved) << saved.error();
    ASSERT_TRUE(saved->durability_warning);
    EXPECT_TRUE(saved->durability_warning->starts_with(
        "the new file was saved, but crash durability could not be confirmed: "));
  }
  EXPECT_EQ(contents(), stamped_container(70));
}

// The replaced document's bytes come out under a staging name; a save that cannot remove
// them still succeeds and names the file it left in the user's folder.
TEST_F(SaveNative, PreviousVersionThatCannotBeRemovedIsReported) {
  put_old_file();
  // Only unlinkat is replaced; the other calls keep their base behaviour, so the save runs
  // normally up to the removal.
  struct NoRemoval : FileSyscalls {
    int unlinkat(int, const char*, int) override {
      errno = EACCES;
      return -1;
    }
  } table;
  ScopedFileSyscalls scoped(table);
  const auto saved = save_native_document_staged(SaveBody{stamped_container(70)}, path_);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(contents(), stamped_container(70));
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(dir_))
    if (e.path() != path_) left.push_back(e.path());
  ASSERT_EQ(left.size(), 1u);
  ASSERT_TRUE(saved->leftover_warning);
  EXPECT_TRUE(saved->leftover_warning->starts_with(
      "the previous version could not be removed and remains at " + left[0].string() + ": "))
      << *saved->leftover_warning;
  EXPECT_FALSE(saved->durability_warning);
}

TEST(DocumentBlob, EncodesTheStreamInMemoryWithinItsCap) {
  DocumentRecordEncoder small = [](RecordSink& sink) { return sink.write(Bytes{30, 0, 0, 0, 7}); };
  const auto blob = encode_document_blob(small);
  ASSERT_TRUE(blob) << blob.error();
  EXPECT_EQ(*blob, test::from_hex("4d4f5256494e454c 1e000000 07"));

  // The stamp and the record together may fill the 128 MiB exactly, not one byte more.
  for (const std::size_t extra : {0u, 1u}) {
    DocumentRecordEncoder big = [extra](RecordSink& sink) {
      // Parentheses select the count-and-value constructor. 134217728 - 8 zero bytes plus the
      // 8-byte stamp reach the cap exactly, and extra = 1 passes it by one.
      return sink.write(Bytes(134'217'728 - 8 + extra, 0));
    };
    const auto r = encode_document_blob(big);
    if (extra == 0) {
      EXPECT_TRUE(r);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "encode failed: io error: document exceeds the 128 MiB safety limit");
    }
  }
}

}  // namespace
}  // namespace quoril
