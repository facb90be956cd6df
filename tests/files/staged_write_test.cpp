/*
 * Saves real files in a scratch folder through a staging file beside the destination, and checks
 * what is left in the folder after success, failure, interference and a kill. A hook sees each
 * system call just before it runs, with the operation and its zero-based count for that operation;
 * it returns an error number to fail the call or 0 to let it run, and may first change the folder
 * as another program would. Most tests share a fixture whose destination already holds old bytes,
 * with the inode noted so that a replaced file can be told from an untouched one. The staged
 * writes are driven both through the one-call saves and through separate begin, commit, finish and
 * abandon steps. Umask and current folder belong to the whole process, so tests that change them
 * depend on their being put back.
 */
#include "files/staged_write.h"

#include "common/system_error.h"
#include "syscall_hooks.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

using namespace quoril;
using namespace quoril::test;
namespace fs = std::filesystem;

namespace {

// Matches by name prefix alone, so another program's file that took a staging name is counted too.
// An empty result means that the save cleaned up after itself.
std::vector<fs::path> staging_files_in(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with(".quoril-tmp-")) found.push_back(entry.path());
  return found;
}

// The full error for a failed save whose staging file could not be proven to be its own. Callers
// pass the path found on disk, so the message is checked to name the file that is really there.
std::string retained(std::string_view cause, const fs::path& staging) {
  return "write failed: " + std::string(cause) + "; Quoril retained the staging file at " +
         staging.string() +
         " because it could not confirm the file at that path is the one this save created";
}

// EIO is the error that most hooks inject; its text is looked up because the wording belongs to
// the system.
const std::string kEio = system_error_text(EIO);

// Each test gets a new fixture object, and so its own folder with a fresh old file at dest_.
class StagedWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed umask makes the modes of new files predictable whatever the shell had set; TearDown
    // restores the previous one for the tests that follow.
    old_umask_ = ::umask(022);
    dest_ = dir_ / "doc.bin";
    write_text(dest_, "old bytes");
    old_inode_ = inode_of(dest_);
  }
  void TearDown() override { ::umask(old_umask_); }

  // Both checks are needed: equal bytes alone would miss a replacement with the same contents, and
  // an equal inode alone would miss a write into the old file.
  void expect_old_file_intact() {
    EXPECT_EQ(read_text(dest_), "old bytes");
    EXPECT_EQ(inode_of(dest_), old_inode_);
  }

  ScratchFolder dir_;
  fs::path dest_;
  // Inode of the file now counted as old. A test that puts the old bytes back after a successful
  // save must read it again, or expect_old_file_intact compares with a file that is gone.
  std::uint64_t old_inode_ = 0;
  mode_t old_umask_ = 0;
};

}  // namespace

TEST_F(StagedWriteTest, ReplacesAndCreatesFiles) {
  const auto bytes = bytes_of("new bytes!");
  auto outcome = write_file_durably(dest_, bytes);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->bytes_on_disk, 10u);
  EXPECT_FALSE(outcome->durability_warning);
  EXPECT_EQ(read_text(dest_), "new bytes!");
  // A different inode shows that a new file took over the name and that the old one was not
  // written in place.
  EXPECT_NE(inode_of(dest_), old_inode_);

  const fs::path fresh = dir_ / "fresh.txt";
  ::umask(027);
  ASSERT_TRUE(write_file_atomically(fresh, bytes_of("")));
  EXPECT_EQ(read_text(fresh), "");
  // A new file has no old mode to copy, so the umask decides: 0666 without the bits of 027 is
  // 0640.
  EXPECT_EQ(fs::status(fresh).permissions(), fs::perms(0640));
  EXPECT_TRUE(staging_files_in(dir_.path()).empty());
}

TEST_F(StagedWriteTest, ReplaceKeepsModeAttributesAndAcl) {
  ASSERT_EQ(::chmod(dest_.c_str(), 0640), 0);
  ASSERT_EQ(::setxattr(dest_.c_str(), "user.xdg.tags", "blue", 4, 0), 0);
  // The named user entry makes this an extended ACL, which mode bits alone cannot carry over.
  acl_t acl = acl_from_text("u::rw-,u:4242:r--,g::r--,m::r--,o::---");
  ASSERT_NE(acl, nullptr);
  ASSERT_EQ(acl_set_file(dest_.c_str(), ACL_TYPE_ACCESS, acl), 0);
  acl_free(acl);

  ASSERT_TRUE(write_file_atomically(dest_, bytes_of("new")));
  EXPECT_NE(inode_of(dest_), old_inode_);
  struct stat st {};
  ASSERT_EQ(::stat(dest_.c_str(), &st), 0);
  // With an extended ACL the group bits of the mode show the mask, so rw-, r-- and --- read as
  // 0640.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  char value[16] = {};
  // The attribute is stored without a terminator, hence the length 4; the zeroed array around it
  // ends the string for the next check.
  EXPECT_EQ(::getxattr(dest_.c_str(), "user.xdg.tags", value, sizeof value), 4);
  EXPECT_STREQ(value, "blue");
  acl_t copied = acl_get_file(dest_.c_str(), ACL_TYPE_ACCESS);
  ASSERT_NE(copied, nullptr);
  char* text = acl_to_any_text(copied, nullptr, ',', 0);
  EXPECT_STREQ(text, "user::rw-,user:4242:r--,group::r--,mask::r--,other::---");
  acl_free(text);
  acl_free(copied);
}

// The staging file is created in the destination's folder and so inherits that folder's
// default ACL. The new file must end with exactly the old file's access: the inherited
// entries go, whether the old file had an extended ACL of its own or none.
TEST_F(StagedWriteTest, ReplaceDropsAclEntriesInheritedFromTheFolder) {
  const std::string folder = dir_.path().string();
  // The default ACL is what new files in the folder inherit. Without the tool or file system
  // support there is nothing to inherit, so the test is skipped rather than passed for no reason.
  if (std::system(("setfacl -d -m u:4242:rw- '" + folder + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no setfacl, or no ACL support on " << folder;
  const struct {
    const char* own_acl;  // null: no extended ACL on the old file
    const char* expected;
  } cases[] = {
      {nullptr, "user::rw-,group::r--,other::---"},
      {"u::rw-,u:777:r--,g::r--,m::r--,o::---",
       "user::rw-,user:777:r--,group::r--,mask::r--,other::---"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.own_acl ? c.own_acl : "no extended ACL");
    const fs::path target = dir_ / "shared.txt";
    write_text(target, "old");
    ASSERT_EQ(std::system(("setfacl -b '" + target.string() + "'").c_str()), 0);  // inherited too
    // The ACL is stripped first because chmod on a file with an extended ACL sets the mask, not
    // the group entry. In this order 0640 gives group::r--, as the expected text has it.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    if (c.own_acl) {
      acl_t acl = acl_from_text(c.own_acl);
      ASSERT_NE(acl, nullptr);
      ASSERT_EQ(acl_set_file(target.c_str(), ACL_TYPE_ACCESS, acl), 0);
      acl_free(acl);
    }
    ASSERT_TRUE(write_file_durably(target, bytes_of("new")));
    EXPECT_EQ(read_text(target), "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The call returns 1 for an extended ACL and 0 for one that the mode bits express fully, so
    // the first case proves that user 4242 left no entry behind.
    EXPECT_EQ(acl_extended_file(target.c_str()), c.own_acl ? 1 : 0);
    acl_t now = acl_get_file(target.c_str(), ACL_TYPE_ACCESS);
    ASSERT_NE(now, nullptr);
    char* text = acl_to_any_text(now, nullptr, ',', 0);
    EXPECT_STREQ(text, c.expected);
    acl_free(text);
    acl_free(now);
    // The next case must create its target anew, with neither the ACL nor the mode of this one.
    fs::remove(target);
  }
}

TEST_F(StagedWriteTest, PreparationRefusals) {
  fs::create_directory(dir_ / "sub");
  write_text(dir_ / "target", "target");
  fs::create_symlink(dir_ / "target", dir_ / "link");
  write_text(dir_ / "readonly", "r");
  fs::permissions(dir_ / "readonly", fs::perms(0444));
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0666), 0);
  const std::string root = dir_.path().string();
  struct Case {
    std::string path;
    std::string text;
  };
  // "sub/.." has no file name of its own and is an invalid path, while "sub/" and "sub/." name the
  // folder and are refused as not regular. The NUL case passes its length of 4, since a plain
  // literal would end at the NUL and become "/a".
  const Case cases[] = {
      {"", "invalid destination path"},
      {"/", "invalid destination path"},
      {".", "invalid destination path"},
      {root + "/sub/..", "invalid destination path"},
      {root + "/sub/", "destination is not a regular file: " + root + "/sub/"},
      {root + "/sub/.", "destination is not a regular file: " + root + "/sub/."},
      {root + "/pipe", "destination is not a regular file: " + root + "/pipe"},
      {root + "/link", "destination is a symbolic link and was not replaced: " + root +
                           "/link. Save to the resolved file path instead"},
      {root + "/readonly", "destination is read-only: " + root + "/readonly"},
      {root + std::string("/a\0b", 4), "destination file name contains a NUL byte"},
      {root + "/missing/x",
       "could not open destination directory " + root + "/missing: " + system_error_text(ENOENT)},
  };
  for (const Case& c : cases) {
    auto result = write_file_atomically(c.path, bytes_of("new"));
    ASSERT_FALSE(result) << c.path;
    EXPECT_EQ(result.error(), c.text);
  }
  // Refusing the link must also leave the file behind it alone, and no refusal may leave a staging
  // file.
  EXPECT_EQ(read_text(dir_ / "target"), "target");
  EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
  EXPECT_TRUE(staging_files_in(dir_.path()).empty());

  // Write permission for the owner alone is enough.
  fs::permissions(dir_ / "readonly", fs::perms(0200));
  EXPECT_TRUE(write_file_atomically(dir_ / "readonly", bytes_of("w")));
}

TEST_F(StagedWriteTest, RelativePathsStageInTheirOwnFolder) {
  const fs::path previous = fs::current_path();
  fs::current_path(dir_.path());
  fs::create_directory("sub");
  EXPECT_TRUE(write_file_atomically("plain.txt", bytes_of("a")));
  // The doubled and the trailing slash are dropped, so the file lands at sub/nested.txt. The slash
  // is refused only where the name is an existing folder, as in PreparationRefusals.
  EXPECT_TRUE(write_file_atomically("sub//nested.txt/", bytes_of("b")));
  auto staged = begin_staged_write("plain.txt");
  // Going back comes before the first ASSERT, which returns from the test on failure and would
  // otherwise leave later tests running inside the scratch folder.
  fs::current_path(previous);
  ASSERT_TRUE(staged);
  EXPECT_EQ(staged->staging_path.parent_path(), ".");
  EXPECT_EQ(staged->destination.folder_path, ".");
  EXPECT_EQ(read_text(dir_ / "sub/nested.txt"), "b");
  abandon_staged_write(std::move(*staged), "test");
}

// Each failing call: the text, the old file untouched, the staging file gone.
TEST_F(StagedWriteTest, FailingCallsGiveTheirTexts) {
  struct Case {
    Op op;
    int index;  // which call of that operation fails
    std::string text;
  };
  // The indexes follow the order of calls in a save over an existing file: Openat 1 opens the old
  // file and Openat 2 creates the staging file, so an added open before them shifts both. Errors
  // from preparation stand alone, those after it start with "write failed: ". Fstat 1 is not here
  // because its failure makes the staging file unprovable, which UnprovenStagingFilesAreRetained
  // covers.
  const Case cases[] = {
      {Op::Getentropy, 0, "could not create secure staging name: " + kEio},
      {Op::Openat, 2, "could not create staging file: " + kEio},
      {Op::Openat, 1, "could not open existing destination " + dest_.string() + " safely: " + kEio},
      {Op::Fstatat, 0, kEio},
      {Op::Fstat, 0, "could not inspect opened destination: " + kEio},
      {Op::CopyAcl, 0, "write failed: could not preserve destination ACLs and extended attributes: " + kEio},
      {Op::Fstat, 2, "write failed: could not inspect destination permissions: " + kEio},
      {Op::Fchmod, 0, "write failed: could not preserve destination permissions: " + kEio},
      {Op::Write, 0, "write failed: " + kEio},
      {Op::Fsync, 0, "write failed: could not sync staging file: " + kEio},
      {Op::Fstat, 3, "write failed: " + kEio},
      {Op::Fstatat, 1, "write failed: " + kEio},
      {Op::Renameat2, 0, "write failed: " + kEio},
  };
  for (const Case& c : cases) {
    HookedSyscalls calls;
    calls.hook = [&](Op op, std::string_view, int index) {
      return op == c.op && index == c.index ? EIO : 0;
    };
    ScopedFileSyscalls scope(calls);
    auto result = write_file_durably(dest_, bytes_of("new bytes"));
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error(), c.text);
    // No case replaces the destination, so the file from SetUp serves for the whole table.
    expect_old_file_intact();
    EXPECT_TRUE(staging_files_in(dir_.path()).empty()) << c.text;
  }
}

TEST_F(StagedWriteTest, FolderSyncFailureIsAWarning) {
  HookedSyscalls calls;
  calls.hook = [](Op op, std::string_view, int index) {
    // Sync 0 is the staging file and sync 1 the folder, which comes after the rename. The new file
    // is already in place by then, so an error would wrongly tell the caller that the old one is
    // still there.
    return op == Op::Fsync && index == 1 ? EIO : 0;
  };
  ScopedFileSyscalls scope(calls);
  auto outcome = write_file_durably(dest_, bytes_of("new"));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->durability_warning,
            "the new file was saved, but crash durability could not be confirmed: " + kEio);
  EXPECT_EQ(read_text(dest_), "new");
}

TEST_F(StagedWriteTest, SyncIsRetriedOnlyWhenInterrupted) {
  int syncs = 0;
  HookedSyscalls calls;
  calls.hook = [&](Op op, std::string_view, int index) {
    if (op != Op::Fsync) return 0;
    ++syncs;
    // A third sync would succeed, so a save that also retried EIO would end well and fail this
    // test. One retry after EINTR gives the two syncs counted below.
    return index == 0 ? EINTR : index == 1 ? EIO : 0;
  };
  ScopedFileSyscalls scope(calls);
  auto outcome = write_file_durably(dest_, bytes_of("new"));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "write failed: could not sync staging file: " + kEio);
  EXPECT_EQ(syncs, 2);
  expect_old_file_intact();
}

TEST_F(StagedWriteTest, UnprovenStagingFilesAreRetained) {
  // Both failures come at the file sync; what differs is whether the staging file can be
  // proven to be ours.
  const bool foreign_cases[] = {false, true};
  for (const bool foreign : foreign_cases) {
    HookedSyscalls calls;
    calls.hook = [&](Op op, std::string_view, int index) {
      // Without a foreign file: the staging file's status could not be read after creation.
      if (!foreign && op == Op::Fstat && index == 1) return EIO;
      if (op != Op::Fsync) return 0;
      if (foreign) {  // someone else's file took the staging name before the clean-up
        write_text(dir_ / "foreign", "foreign");
        // Renaming over the staging name puts a different inode there, so the clean-up must
        // recognise that the name no longer leads to the file this save created.
        fs::rename(dir_ / "foreign", staging_files_in(dir_.path()).at(0));
      }
      return EIO;
    };
    ScopedFileSyscalls scope(calls);
    auto result = write_file_durably(dest_, bytes_of("new"));
    ASSERT_FALSE(result);
    const auto left = staging_files_in(dir_.path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(result.error(), retained("could not sync staging file: " + kEio, left[0]));
    if (foreign) {
      // Deleting by name alone would have destroyed the other program's file.
      EXPECT_EQ(read_text(left[0]), "foreign");
    }
    // The next round expects exactly one staging file in the folder.
    fs::remove(left[0]);
    expect_old_file_intact();
  }
}

TEST_F(StagedWriteTest, DestinationChangesBeforeCommitAreNeverOverwritten) {
  const std::string changed =
      "write failed: destination changed while the save was being prepared: ";
  // The two moments test separate defences: a change at the sync is there to be found by the check
  // before the commit, while one at the rename comes after that check and must be caught by the
  // commit itself.
  struct Case {
    const char* name;
    bool exists_at_start;
    Op when;  // the newcomer appears just before this call
  };
  const Case cases[] = {
      {"new-then-created-before-check.txt", false, Op::Fsync},
      {"new-then-created-before-rename.txt", false, Op::Renameat2},
      {"replaced-before-check.txt", true, Op::Fsync},
      {"replaced-before-rename.txt", true, Op::Renameat2},
      {"removed-before-check.txt", true, Op::Fsync},
  };
  for (const Case& c : cases) {
    const fs::path target = dir_ / c.name;
    if (c.exists_at_start) write_text(target, "original");
    const bool remove = std::string_view(c.name).starts_with("removed");
    HookedSyscalls calls;
    calls.hook = [&](Op op, std::string_view, int index) {
      // Only the first such call brings the newcomer, so a second rename that puts a file back is
      // not disturbed again.
      if (op == c.when && index == 0) {
        if (remove) {
          fs::remove(target);
        } else {
          write_text(dir_ / "newcomer", "newcomer");
          // Written under another name and renamed into place, as an atomic save would do it, so
          // the target changes its inode and not only its bytes.
          fs::rename(dir_ / "newcomer", target);
        }
      }
      return 0;
    };
    ScopedFileSyscalls scope(calls);
    auto result = write_file_durably(target, bytes_of("ours"));
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), changed + target.string());
    if (remove) {
      EXPECT_FALSE(fs::exists(target));
    } else {
      // In the replaced-before-rename case the exchange has already taken the newcomer out, so
      // this also proves that it was put back.
      EXPECT_EQ(read_text(target), "newcomer") << c.name;
    }
    EXPECT_TRUE(staging_files_in(dir_.path()).empty()) << c.name;
  }
}

// Two other writers commit while this save is in its exchange: one just before it (so the
// exchange takes out a file that is not the one found at preparation), one just before this
// save would put that file back. The newest file stays at the destination; the older one this
// save took out is not provably its own, so it is kept and named.
TEST_F(StagedWriteTest, AFileCommittedDuringThePutBackStaysInPlace) {
  const auto commit_other = [&](const char* text) {
    write_text(dir_ / "other", text);
    fs::rename(dir_ / "other", dest_);
  };
  // Set at the exchange, so that the second writer waits for the first status call after it.
  // Without it the earlier Fstatat calls of the preparation would set that writer off too soon.
  bool exchanged = false;
  HookedSyscalls calls;
  calls.hook = [&](Op op, std::string_view, int index) {
    if (op == Op::Renameat2 && index == 0) commit_other("first other"), exchanged = true;
    // At this point our bytes are at the destination and "first other" is under the staging name.
    // The rename puts "newest other" over our bytes, and std::exchange clears the flag so that
    // this happens once.
    if (op == Op::Fstatat && std::exchange(exchanged, false)) commit_other("newest other");
    return 0;
  };
  ScopedFileSyscalls scope(calls);
  auto result = write_file_durably(dest_, bytes_of("ours"));
  ASSERT_FALSE(result);
  EXPECT_EQ(read_text(dest_), "newest other");
  const auto left = staging_files_in(dir_.path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(read_text(left[0]), "first other");
  EXPECT_EQ(result.error(),
            retained("destination changed while the save was being prepared: " + dest_.string(), left[0]));
}

// The destination goes away at the very moment of the commit: the new bytes are committed as
// a new file, still never over a file that appeared meanwhile.
TEST_F(StagedWriteTest, DestinationRemovedAtCommitIsSavedAsANewFile) {
  const struct {
    const char* what;
    bool newcomer;  // a file appears between the failed exchange and the new-file rename
  } cases[] = {{"removed", false}, {"removed, then a newcomer", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Written again for each case, since the hook removes the destination in both.
    write_text(dest_, "old bytes");
    HookedSyscalls calls;
    calls.hook = [&](Op op, std::string_view, int index) {
      // An exchange needs both names to exist, so it fails once the destination is gone. The save
      // then makes a second rename, index 1, which must refuse a name that is taken.
      if (op == Op::Renameat2 && index == 0) fs::remove(dest_);
      if (op == Op::Renameat2 && index == 1 && c.newcomer) write_text(dest_, "newcomer");
      return 0;
    };
    ScopedFileSyscalls scope(calls);
    auto result = write_file_durably(dest_, bytes_of("ours"));
    if (c.newcomer) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(),
                "write failed: destination changed while the save was being prepared: " +
                    dest_.string());
      EXPECT_EQ(read_text(dest_), "newcomer");
    } else {
      ASSERT_TRUE(result) << result.error();
      // No old version was taken out by this commit, so there is none to remove or to report.
      EXPECT_FALSE(result->leftover_warning);
      EXPECT_EQ(read_text(dest_), "ours");
    }
    EXPECT_TRUE(staging_files_in(dir_.path()).empty());
  }
}

// After the exchange the old bytes sit under the staging name until they are removed; when
// that fails the save still succeeds, and its outcome names the file left behind.
TEST_F(StagedWriteTest, OldBytesLeftBehindAfterTheCommitAreReported) {
  HookedSyscalls calls;
  // Fails each removal made through the hooked calls. The rename has already happened by then, so
  // the save itself is complete.
  calls.hook = [](Op op, std::string_view, int) { return op == Op::Unlinkat ? EIO : 0; };
  ScopedFileSyscalls scope(calls);
  auto outcome = write_file_durably(dest_, bytes_of("new"));
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(read_text(dest_), "new");
  EXPECT_FALSE(outcome->durability_warning);
  const auto left = staging_files_in(dir_.path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(read_text(left[0]), "old bytes");
  EXPECT_EQ(outcome->leftover_warning,
            "the previous version could not be removed and remains at " + left[0].string() + ": " + kEio);

  // Writing through a staged write reports it the same way.
  fs::remove(left[0]);
  // The hook is still active, so this commit leaves its old version behind as well; the earlier
  // leftover was removed first so that exactly one file is found.
  auto staged = begin_staged_write(dest_);
  ASSERT_TRUE(staged);
  auto committed = commit_staged_write(std::move(*staged));
  ASSERT_TRUE(committed) << committed.error();
  ASSERT_EQ(staging_files_in(dir_.path()).size(), 1u);
  EXPECT_EQ(committed->leftover_warning,
            "the previous version could not be removed and remains at " + staging_files_in(dir_.path())[0].string() + ": " + kEio);
}

TEST_F(StagedWriteTest, StagingNameCollisions) {
  // The first `collisions` draws give a name that is already taken.
  for (const int collisions : {15, 16}) {
    // Sixteen zero bytes written as hex give these 32 zeros, the name that a colliding draw leads
    // to.
    const std::string taken = ".quoril-tmp-" + std::string(32, '0');
    write_text(dir_ / taken, "someone else's");
    HookedSyscalls calls;
    int draws = 0;
    struct Entropy : HookedSyscalls {
      int* draws;
      int collisions;
      int getentropy(void* buffer, std::size_t size) override {
        // With 15 collisions draws 0 to 14 give zeros and the sixteenth gives a free name. With 16
        // the last permitted attempt collides as well and the save gives up.
        std::memset(buffer, (*draws)++ < collisions ? 0 : 0xab, size);
        return 0;
      }
    } entropy;
    entropy.draws = &draws;
    entropy.collisions = collisions;
    ScopedFileSyscalls scope(entropy);
    auto result = write_file_atomically(dest_, bytes_of("new"));
    if (collisions == 16) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), "could not create staging file after 16 collision-safe attempts");
      expect_old_file_intact();
    } else {
      EXPECT_TRUE(result);
      EXPECT_EQ(draws, 16);
    }
    // A taken staging name must be passed over, not opened or replaced, in both rounds.
    EXPECT_EQ(read_text(dir_ / taken), "someone else's");
    fs::remove(dir_ / taken);
    write_text(dest_, "old bytes");
    // The round with 15 collisions replaced the destination, so both its bytes and the noted inode
    // are set again for the round that expects an untouched file.
    old_inode_ = inode_of(dest_);
  }
}

TEST_F(StagedWriteTest, StagingNameIsLittleEndianHex) {
  struct Entropy : HookedSyscalls {
    int getentropy(void* buffer, std::size_t size) override {
      // Bytes 0 to 15 read as one little-endian number have byte 15 at the top, so the name starts
      // with 0f and ends with 00.
      for (std::size_t i = 0; i < size; ++i) static_cast<std::uint8_t*>(buffer)[i] = std::uint8_t(i);
      return 0;
    }
  } entropy;
  ScopedFileSyscalls scope(entropy);
  auto staged = begin_staged_write(dest_);
  ASSERT_TRUE(staged);
  EXPECT_EQ(staged->staging_path, dir_ / ".quoril-tmp-0f0e0d0c0b0a09080706050403020100");
  // Abandoning removes the staging file and wraps the given cause in the text of a failed write,
  // which the caller can return as it is.
  EXPECT_EQ(abandon_staged_write(std::move(*staged), "gave up"), "write failed: gave up");
  EXPECT_TRUE(staging_files_in(dir_.path()).empty());
  expect_old_file_intact();
}

TEST_F(StagedWriteTest, StagedWriteFinishing) {
  // Commit over an existing file.
  auto staged = begin_staged_write(dest_);
  ASSERT_TRUE(staged);
  // Written straight to the staging file's descriptor, so the destination keeps its old bytes
  // until the commit.
  ASSERT_EQ(::write(staged->staging.get(), "abc", 3), 3);
  ASSERT_TRUE(commit_staged_write(std::move(*staged)));
  EXPECT_EQ(read_text(dest_), "abc");

  // A new-file finish refuses a destination that appeared meanwhile and keeps it.
  const fs::path fresh = dir_ / "fresh";
  auto creating = begin_staged_write(fresh);
  ASSERT_TRUE(creating);
  write_text(fresh, "appeared");
  // This finish creates and does not replace, so a file that turned up since the begin gives the
  // plain EEXIST text and not the message about a changed destination.
  auto result = finish_staged_write_new_file(std::move(*creating));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "write failed: " + system_error_text(EEXIST));
  EXPECT_EQ(read_text(fresh), "appeared");
  fs::remove(fresh);

  auto again = begin_staged_write(fresh);
  ASSERT_TRUE(again);
  // Nothing was written, which is allowed: the result is an empty file.
  ASSERT_TRUE(finish_staged_write_new_file(std::move(*again)));
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(staging_files_in(dir_.path()).empty());
}

// The blocks build on each other: the staging file kept by the first refusal is the one published
// in the third, and the "second" one refused there is used again in the last.
TEST_F(StagedWriteTest, ExportPublication) {
  const fs::path staging = dir_ / ".quoril-tmp-export";
  const fs::path target = dir_ / "out.png";
  {
    ExportControl control;
    write_text(staging, "png");
    cancel_export(control);
    auto result = publish_export_staging(control, staging, target);
    EXPECT_EQ(result.error(), "Export cancelled before publication.");
    EXPECT_TRUE(fs::exists(staging));
  }
  {
    ExportControl control;
    try {
      ExportControlLock lock(control);
      // The exception leaves while the lock is held. The control then refuses to publish, because
      // the work it guarded did not finish.
      throw std::runtime_error("worker failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(publish_export_staging(control, staging, target).error(), "Export control failed.");
  }
  {
    ExportControl control;
    ASSERT_TRUE(publish_export_staging(control, staging, target));
    EXPECT_EQ(read_text(target), "png");
    cancel_export(control);  // too late: no effect on the published file
    EXPECT_TRUE(fs::exists(target));
    write_text(staging, "second");
    // The target exists here too, yet the error is the cancellation and not EEXIST, so the control
    // is asked before the rename is tried.
    EXPECT_EQ(publish_export_staging(control, staging, target).error(),
              "Export cancelled before publication.");
  }
  {
    // A fresh control lets the call get as far as the rename, which refuses the taken name and
    // keeps both files.
    ExportControl control;
    auto result = publish_export_staging(control, staging, target);
    EXPECT_EQ(result.error(), system_error_text(EEXIST));
    EXPECT_EQ(read_text(target), "png");
    EXPECT_EQ(read_text(staging), "second");
  }
  // As a C string the name would end at the NUL and the call would act on "a", so it is refused
  // with EINVAL.
  EXPECT_EQ(rename_without_replacing(std::string("a\0b", 3), target), EINVAL);
}

// A save killed at any call leaves either the old file (bytes and inode) or, once the
// rename has run, the whole new file.
TEST_F(StagedWriteTest, KilledAtAnyCallLeavesOldOrNewFile) {
  const std::string fresh(64 * 1024 + 3, 'n');
  // Each round kills the child one call later than the last, until a save runs to its end and
  // exits with 2. The bound of 500 stops the loop if that does not happen.
  for (int kill_at = 0;; ++kill_at) {
    ASSERT_LT(kill_at, 500);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      HookedSyscalls calls;
      int total = 0;
      bool renamed = false;
      calls.hook = [&](Op op, std::string_view, int) {
        // _exit runs no destructors, so the child cleans nothing up, as if killed. The hook runs
        // before its call: a kill at the rename itself exits with 0 and the old file must remain,
        // while a kill at the next call exits with 1 and the new file must be whole.
        if (total++ == kill_at) ::_exit(renamed ? 1 : 0);
        if (op == Op::Renameat2) renamed = true;
        return 0;
      };
      ScopedFileSyscalls scope(calls);
      const auto bytes = bytes_of(fresh);
      ::_exit(write_file_durably(dest_, bytes) ? 2 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    // Code 3 means that the save returned an error though no call was made to fail, which would
    // make the checks below meaningless.
    ASSERT_NE(code, 3) << "the save failed without a fault at call " << kill_at;
    if (code == 0) {
      expect_old_file_intact();
    } else {
      EXPECT_EQ(read_text(dest_), fresh) << kill_at;
    }
    if (code == 2) break;
    // A killed child may leave its staging file; the parent clears it so that leftovers do not
    // pile up over the rounds.
    for (const auto& left : staging_files_in(dir_.path())) fs::remove(left);
    // The rename had run in this child, so the old file is put back, with its new inode, for the
    // next round.
    if (code == 1) {
      write_text(dest_, "old bytes");
      old_inode_ = inode_of(dest_);
    }
  }
}
