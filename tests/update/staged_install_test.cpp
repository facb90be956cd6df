// The release archive's reader and the staged install's failure paths, in scratch prefixes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/file_syscalls.h"
#include "update/staged_install.h"
#include "update/update_package.h"
#include "update_test_support.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;
using namespace update_test;

TEST(UpdateArchive, ReaderRefusals) {
  struct Case {
    std::string name;
    std::vector<TarEntry> extra;
    std::string refusal;  // empty: accepted
  };
  const Case cases[] = {
      {"a plain release", {{"quoril/lib/", "", 0755, '5'}, {"quoril/lib/libx.so", "x", 0644, '0'}}, ""},
      {"a symbolic link", {{"quoril/lib", "", 0777, '2'}}, "the update archive held something other than files and folders (quoril/lib)"},
      {"a device", {{"quoril/dev", "", 0600, '3'}}, "the update archive held something other than files and folders (quoril/dev)"},
      {"a parent component", {{"quoril/../evil", "x", 0644, '0'}}, "the update archive held an unsafe path (quoril/../evil)"},
      {"a dot component", {{"quoril/./x", "x", 0644, '0'}}, "the update archive held an unsafe path (quoril/./x)"},
      {"an absolute path", {{"/etc/evil", "x", 0644, '0'}}, "the update archive held an unsafe path (/etc/evil)"},
      {"an empty component", {{"quoril//x", "x", 0644, '0'}}, "the update archive held an unsafe path (quoril//x)"},
      {"outside the top folder", {{"other/x", "x", 0644, '0'}}, "the update archive held an unsafe path (other/x)"},
      {"a file listed twice", {{"quoril/share/quoril/version", "2.0.0", 0644, '0'}},
       "the update archive listed quoril/share/quoril/version twice"},
  };
  for (const Case& c : cases) {
    const auto r = scan_update_archive(tar_bytes(release_entries("1.0.0", c.extra)));
    EXPECT_EQ(r ? std::string() : r.error().message, c.refusal) << c.name;
  }
  // Without the program or its version; too many entries; too large; cut short; bad checksum.
  std::vector<TarEntry> no_program{{"quoril/share/quoril/version", "1.0.0", 0644, '0'}};
  EXPECT_EQ(scan_update_archive(tar_bytes(no_program)).error().message,
            "the update archive did not contain Quoril; it was not used");
  EXPECT_EQ(scan_update_archive(tar_bytes(release_entries("1.0.0")), {.max_entries = 3}).error().message,
            "the update archive held more than 3 entries");
  EXPECT_EQ(scan_update_archive(tar_bytes(release_entries("1.0.0")), {.max_unpacked_bytes = 100}).error().message,
            "the update archive unpacks to more than 100 bytes");
  const std::string whole = tar_bytes(release_entries("1.0.0"));
  EXPECT_EQ(scan_update_archive(std::string_view(whole).substr(0, whole.size() - 1024)).error().message,
            "the update archive was damaged (it ends before its closing blocks)");
  std::string flipped = whole;
  flipped[10] ^= 1;
  EXPECT_EQ(scan_update_archive(flipped).error().message,
            "the update archive was damaged (a header's checksum does not match)");
}

class StagedInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle = scratch.path / "quoril";
    write_text(bundle / "bin/quoril", file_text(QUORIL_UPDATE_FAKE_APP));
    fs::permissions(bundle / "bin/quoril", fs::perms::owner_all);
    write_text(bundle / "share/quoril/version", "0.9.0\n");
  }
  InstallRequest request_for(const std::vector<TarEntry>& entries, const std::string& version = "1.0.0") {
    InstallRequest r;
    r.executable = bundle / "bin/quoril";
    r.archive = scratch.path / "Quoril-Update.tar.gz";
    write_tar_gz(r.archive, entries);
    r.release.version = version;
    r.release.sha256 = sha256_hex_of(file_text(r.archive));
    r.answer_timeout = std::chrono::seconds(10);
    return r;
  }
  // The installed program is still the old one, with nothing left beside it.
  void expect_old_program_kept() {
    EXPECT_EQ(file_text(bundle / "share/quoril/version"), "0.9.0\n");
    EXPECT_TRUE(fs::exists(bundle / "bin/quoril"));
    EXPECT_FALSE(fs::exists(scratch.path / ".Quoril-update-staging"));
    EXPECT_FALSE(fs::exists(scratch.path / ".Quoril-rollback"));
  }
  ScratchFolder scratch;
  fs::path bundle;
};

TEST_F(StagedInstall, NewVersionThatFailsToStartIsRolledBack) {
  const auto outcome = install_staged_update(
      request_for(release_entries("1.0.0", {{"quoril/share/quoril/refuse-to-start", "", 0644, '0'}})));
  EXPECT_EQ(outcome.kind, InstallOutcome::Kind::Discard);
  EXPECT_EQ(outcome.message, "the new version did not start, so the previous version was put back");
  EXPECT_EQ(file_text(scratch.path / "ran.txt"), "1.0.0\n");  // it was started
  EXPECT_FALSE(fs::exists(scratch.path / "Quoril-Update.tar.gz"));
  expect_old_program_kept();
}

// Every write into the staging folder finds the disk full.
class FullDisk final : public FileSyscalls {
 public:
  ssize_t write(int, const void*, std::size_t) override {
    errno = ENOSPC;
    return -1;
  }
};

TEST_F(StagedInstall, RefusalsLeaveTheInstalledProgram) {
  struct Case {
    std::string name;
    std::function<InstallRequest()> request;
    bool full_disk = false;
    InstallOutcome::Kind kind;
    std::string message;
  };
  const Case cases[] = {
      {"archive changed after its check",
       [&] {
         auto r = request_for(release_entries("1.0.0"));
         write_text(r.archive, "replaced");
         return r;
       },
       false, InstallOutcome::Kind::Discard, "the download did not match its checksum; it was not run"},
      {"full disk in the staging folder", [&] { return request_for(release_entries("1.0.0")); }, true,
       InstallOutcome::Kind::Fallback,
       "could not write the update into the staging folder (" + std::string(std::strerror(ENOSPC))},
      {"version differs from the record", [&] { return request_for(release_entries("1.0.1")); }, false,
       InstallOutcome::Kind::Discard,
       "the downloaded program is version 1.0.1, but the update info offered 1.0.0; it was not used"},
      {"not newer", [&] { return request_for(release_entries("0.9.0"), "0.9.0"); }, false,
       InstallOutcome::Kind::Discard,
       "the downloaded program is version 0.9.0, which is not newer than the installed 0.9.0; it was not used"},
      {"another computer's program",
       [&] {
         auto entries = release_entries("1.0.0");
         entries[2].content[18] = static_cast<char>(entries[2].content[18] ^ 0x55);  // the ELF machine
         return request_for(entries);
       },
       false, InstallOutcome::Kind::Discard, "the downloaded program is not built for this computer; it was not used"},
      {"not an installed release",
       [&] {
         auto r = request_for(release_entries("1.0.0"));
         r.executable = scratch.path / "build/quoril";
         return r;
       },
       false, InstallOutcome::Kind::Fallback, "preconditions changed: it is not running from an installed release"},
  };
  for (const Case& c : cases) {
    // A rollback copy from an earlier update is replaced, never kept.
    const InstallRequest request = c.request();
    FullDisk full;
    std::optional<ScopedFileSyscalls> seam;
    if (c.full_disk) seam.emplace(full);
    const auto outcome = install_staged_update(request);
    seam.reset();
    EXPECT_EQ(outcome.kind, c.kind) << c.name;
    EXPECT_TRUE(outcome.message.starts_with(c.message)) << c.name << ": " << outcome.message;
    // An unusable archive is removed; one the user must install by hand stays.
    EXPECT_EQ(fs::exists(request.archive), c.kind == InstallOutcome::Kind::Fallback) << c.name;
    expect_old_program_kept();
    EXPECT_FALSE(fs::exists(scratch.path / "ran.txt")) << c.name;
  }
}

TEST_F(StagedInstall, PreconditionsAndLeftovers) {
  EXPECT_EQ(app_bundle_of_executable("/opt/quoril/bin/quoril"), fs::path("/opt/quoril"));
  EXPECT_FALSE(app_bundle_of_executable("/opt/quoril/quoril"));
  EXPECT_FALSE(app_bundle_of_executable("/bin/quoril"));
  EXPECT_FALSE(app_bundle_of_executable("/opt/quoril/bin/other"));
  const auto layout = check_install_preconditions(bundle / "bin/quoril");
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->parent, scratch.path);
  fs::remove(bundle / "share/quoril/version");
  EXPECT_EQ(check_install_preconditions(bundle / "bin/quoril").error(), InstallBlocker::NotInstalledApp);
  write_text(bundle / "share/quoril/version", "0.9.0\n");
  if (::geteuid() != 0) {  // the owner of everything writes anywhere
    fs::permissions(scratch.path, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(check_install_preconditions(bundle / "bin/quoril").error(), InstallBlocker::FolderNotWritable);
    fs::permissions(scratch.path, fs::perms::owner_all);
  }
  // No probe file is left behind.
  for (const auto& entry : fs::directory_iterator(scratch.path))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".quoril-write-probe")) << entry.path();
  write_text(scratch.path / ".Quoril-rollback/bin/quoril", "old");
  write_text(scratch.path / ".Quoril-update-staging/quoril/x", "half");
  // Beside a copy that is no installed release, nothing is touched.
  fs::rename(bundle / "share/quoril/version", scratch.path / "version");
  clean_update_leftovers(bundle / "bin/quoril");
  EXPECT_TRUE(fs::exists(scratch.path / ".Quoril-rollback"));
  fs::rename(scratch.path / "version", bundle / "share/quoril/version");
  clean_update_leftovers(bundle / "bin/quoril");
  EXPECT_FALSE(fs::exists(scratch.path / ".Quoril-rollback"));
  EXPECT_FALSE(fs::exists(scratch.path / ".Quoril-update-staging"));
  EXPECT_TRUE(fs::exists(bundle / "bin/quoril"));
}

}  // namespace
}  // namespace quoril
