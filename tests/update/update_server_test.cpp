// The updater against a local HTTPS server: the record check, the download and the whole
// chain from check to relaunch into a scratch install.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "update/staged_install.h"
#include "update/updater.h"
#include "update_test_support.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;
using namespace update_test;
using namespace update_state;

class UpdateServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("no_proxy", "*", 1);
    scratch_ = new ScratchFolder;
    server_ = TlsServer::start(scratch_->path, why_not_).release();
    keys_ = new KeyPair(make_key_pair());
    other_keys_ = new KeyPair(make_key_pair());
  }
  static void TearDownTestSuite() {
    delete server_;
    delete keys_;
    delete other_keys_;
    delete scratch_;
  }
  void SetUp() override {
    if (!server_) GTEST_SKIP() << why_not_;
    home_ = std::make_unique<ScratchFolder>();
  }

  UpdaterConfig config() const {
    UpdaterConfig c;
    c.address = server_->address("/record");
    c.download_domain = "localhost";
    c.signature_prefix = kTestPrefix;
    c.keys = VerifierKeys{keys_->public_key, other_keys_->public_key};
    c.limits.ca_file = server_->ca_file();
    // Limits no sound exchange with the local server reaches on a loaded machine; the stalled
    // server's case sets a short stall limit of its own.
    c.limits.stall_timeout = std::chrono::seconds(30);
    c.limits.record_timeout = std::chrono::seconds(60);
    c.updates_folder = home_->path / "updates";
    return c;
  }
  // A record offering `version` for Linux at `url` with the archive's digest.
  static std::string record(const std::string& version, const std::string& url, const std::string& sha,
                            std::uint64_t issued_at = 100) {
    return R"({"version":")" + version + R"(","url":")" + url + R"(","sha256":")" + sha + R"(","issued_at":)" +
           std::to_string(issued_at) + R"(,"notes":"New brushes.","linux":{"version":")" + version + R"(","url":")" +
           url + R"(","sha256":")" + sha + R"("}})";
  }
  void serve_record(const std::string& payload, const KeyPair* signer = nullptr) {
    server_->set_route("/record", Route{.body = sign_document(payload, signer ? *signer : *keys_)});
  }
  // An archive of `version` served at /archive; its digest.
  std::string serve_archive(const std::string& version, std::vector<TarEntry> extra = {}) {
    const fs::path file = home_->path / ("archive-" + version + ".tar.gz");
    write_tar_gz(file, release_entries(version, std::move(extra)));
    server_->set_route("/archive", Route{.file = file});
    return sha256_hex_of(file_text(file));
  }

  static std::string describe(const UpdateState& s) {
    if (const auto* f = std::get_if<Failed>(&s)) return "Failed: " + f->message;
    if (const auto* a = std::get_if<Available>(&s)) return "Available " + a->release.version;
    if (std::holds_alternative<Ready>(s)) return "Ready";
    if (std::holds_alternative<UpToDate>(s)) return "UpToDate";
    if (std::holds_alternative<Idle>(s)) return "Idle";
    return "other";
  }

  static inline ScratchFolder* scratch_ = nullptr;
  static inline TlsServer* server_ = nullptr;
  static inline KeyPair* keys_ = nullptr;
  static inline KeyPair* other_keys_ = nullptr;
  static inline std::string why_not_;
  std::unique_ptr<ScratchFolder> home_;
};

TEST_F(UpdateServer, RecordChecks) {
  const std::string sha(64, 'a');
  const std::string url = server_->address("/archive");
  struct Case {
    std::string name;
    std::function<void()> serve;
    CheckKind kind;
    std::optional<std::string> skip;
    std::string outcome;
  };
  const std::string big(65537 - 2, 'A');
  const Case cases[] = {
      {"newer release", [&] { serve_record(record("1.0.0", url, sha)); }, CheckKind::Manual, {}, "Available 1.0.0"},
      {"bad signature", [&] { serve_record(record("1.0.0", url, sha), other_keys_); }, CheckKind::Manual, {},
       "Failed: the update info was not signed by Quoril"},
      {"older version", [&] { serve_record(record("0.8.9", url, sha)); }, CheckKind::Manual, {}, "UpToDate"},
      {"same version with a suffix", [&] { serve_record(record("0.9.0-hotfix", url, sha)); }, CheckKind::Manual, {},
       "UpToDate"},
      {"older issue time", [&] { serve_record(record("1.0.0", url, sha, 99)); }, CheckKind::Manual, {},
       "Failed: the update info is older than one already seen; it was ignored"},
      {"older issue time, automatic", [&] { serve_record(record("1.0.0", url, sha, 99)); }, CheckKind::Automatic, {},
       "Idle"},
      {"skipped version, automatic", [&] { serve_record(record("1.0.0", url, sha)); }, CheckKind::Automatic, "1.0.0",
       "Idle"},
      {"skipped version, manual", [&] { serve_record(record("1.0.0", url, sha)); }, CheckKind::Manual, "1.0.0",
       "Available 1.0.0"},
      {"skipped version text differs", [&] { serve_record(record("1.0.0", url, sha)); }, CheckKind::Automatic,
       "v1.0.0", "Available 1.0.0"},
      {"oversized record", [&] { server_->set_route("/record", Route{.body = big + "A."}); }, CheckKind::Manual, {},
       "Failed: the update info exceeded 65536 bytes"},
      {"exactly the largest record", [&] { server_->set_route("/record", Route{.body = big + "."}); },
       CheckKind::Manual, {}, "Failed: the update info was not signed by Quoril"},
      {"missing record", [&] { server_->set_route("/record", Route{.status = 404}); }, CheckKind::Manual, {},
       "Failed: the update server returned HTTP 404"},
      {"redirected record", [&] { server_->set_route("/record", Route{.status = 301, .location = url}); },
       CheckKind::Manual, {}, "Failed: the update server returned HTTP 301"},
      {"empty answer", [&] { server_->set_route("/record", Route{.status = 204}); }, CheckKind::Manual, {},
       "Failed: the update info was not signed by Quoril"},
      {"no Linux release", [&] { serve_record(R"({"version":"2.0","url":")" + url + R"(","sha256":")" + sha +
                                              R"(","issued_at":100})"); },
       CheckKind::Manual, {}, "UpToDate"},
  };
  write_issue_floor(home_->path / "updates", 100);
  for (const Case& c : cases) {
    c.serve();
    EXPECT_EQ(describe(run_update_check(config(), c.kind, c.skip)), c.outcome) << c.name;
  }
  EXPECT_EQ(read_issue_floor(home_->path / "updates"), 100u);
  serve_record(record("1.0.0", url, sha, 250));
  (void)run_update_check(config(), CheckKind::Automatic, {});
  EXPECT_EQ(read_issue_floor(home_->path / "updates"), 250u);

  UpdaterConfig unreachable = config();
  unreachable.address = "https://localhost:1/record";
  EXPECT_EQ(describe(run_update_check(unreachable, CheckKind::Manual, {})),
            "Failed: the update server could not be reached");
  UpdaterConfig untrusted = config();
  untrusted.limits.ca_file = home_->path / "no-such-authority.pem";
  EXPECT_EQ(describe(run_update_check(untrusted, CheckKind::Manual, {})),
            "Failed: the update server could not prove its identity");
}

TEST_F(UpdateServer, DownloadRefusals) {
  struct Case {
    std::string name;
    std::function<Manifest()> serve;  // the release the record offered
    std::function<void(UpdaterShared&)> adjust;
    std::string outcome;
  };
  auto release_at = [&](const std::string& path, const std::string& sha, const std::string& version = "1.0.0") {
    Manifest m;
    m.version = version;
    m.url = server_->address(path);
    m.sha256 = sha;
    return m;
  };
  const Case cases[] = {
      {"good archive, digest in upper case with spaces",
       [&] {
         std::string sha = serve_archive("1.0.0");
         for (char& c : sha) c = static_cast<char>(std::toupper(c));
         return release_at("/archive", " " + sha + " ");
       },
       {}, "Ready"},
      {"tampered archive", [&] { serve_archive("1.0.0"); return release_at("/archive", std::string(64, 'b')); }, {},
       "Failed: the download did not match its checksum; it was not run"},
      {"cut halfway",
       [&] {
         const std::string sha = serve_archive("1.0.0");
         server_->set_route("/cut", Route{.file = home_->path / "archive-1.0.0.tar.gz", .cut_halfway = true});
         return release_at("/cut", sha);
       },
       {}, "Failed: the download was interrupted (the connection closed before everything arrived)"},
      {"stalled server",
       [&] {
         server_->set_route("/stall", Route{.stall = true});
         return release_at("/stall", std::string(64, 'a'));
       },
       [](UpdaterShared& s) { s.config.limits.stall_timeout = std::chrono::milliseconds(600); },
       "Failed: the download was interrupted (no data arrived for 0.6 seconds)"},
      {"redirect within the download domain",
       [&] {
         const std::string sha = serve_archive("1.0.0");
         server_->set_route("/moved", Route{.status = 302, .location = server_->address("/archive")});
         return release_at("/moved", sha);
       },
       {}, "Ready"},
      {"redirect to another domain",
       [&] {
         const std::string sha = serve_archive("1.0.0");
         server_->set_route("/away", Route{.status = 302, .location = server_->address_by_ip("/archive")});
         return release_at("/away", sha);
       },
       {}, "Failed: the download server redirected to an unsafe address"},
      {"too large",
       [&] { return release_at("/archive", serve_archive("1.0.0")); },
       [](UpdaterShared& s) { s.config.limits.max_download_bytes = 100; },
       "Failed: the download was too large; it was not completed"},
      {"missing archive", [&] { return release_at("/nothing", std::string(64, 'a')); }, {},
       "Failed: the update server returned HTTP 404"},
      {"archive of the running version",
       [&] { return release_at("/archive", serve_archive("0.9.0"), "0.9.0"); }, {},
       "Failed: the downloaded program is version 0.9.0, which is not newer than the installed 0.9.0; it was not used"},
      {"archive with a link",
       [&] { return release_at("/archive", serve_archive("1.0.0", {{"quoril/lib", "", 0777, '2'}})); }, {},
       "Failed: the update archive held something other than files and folders (quoril/lib)"},
  };
  for (const Case& c : cases) {
    auto shared = make_updater(config(), {});
    if (c.adjust) c.adjust(*shared);
    const Manifest release = c.serve();
    const std::string got = describe(run_update_download(*shared, release));
    EXPECT_TRUE(got.starts_with(c.outcome)) << c.name << ": " << got;
    // Only a download that is ready to install keeps its archive in the settings folder.
    EXPECT_EQ(fs::exists(home_->path / "updates" / kUpdateArchiveName), c.outcome == "Ready") << c.name;
  }
}

// Waits for the workers to settle on a state other than the working ones.
UpdateState settled_state(UpdaterShared& shared) {
  for (int i = 0; i < 400; ++i) {
    if (!shared.busy.load()) return snapshot_update_state(shared);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return snapshot_update_state(shared);
}

TEST_F(UpdateServer, CheckDownloadInstallAndRelaunch) {
  // The installed program: version 0.9.0 in a scratch prefix.
  const fs::path prefix = home_->path / "opt";
  const fs::path bundle = prefix / "quoril";
  write_text(bundle / "bin/quoril", file_text(QUORIL_UPDATE_FAKE_APP));
  fs::permissions(bundle / "bin/quoril", fs::perms::owner_all);
  write_text(bundle / "share/quoril/version", "0.9.0\n");

  const std::string sha = serve_archive("1.2.0");
  serve_record(record("1.2.0", server_->address("/archive"), sha));
  std::atomic<int> wakes{0};
  const UpdaterHandle updater = make_updater(config(), [&] { ++wakes; });
  start_update_check(updater, CheckKind::Manual, {});
  start_update_check(updater, CheckKind::Manual, {});  // runs alongside nothing: one worker
  const UpdateState checked = settled_state(*updater);
  ASSERT_EQ(describe(checked), "Available 1.2.0");
  EXPECT_EQ(std::get<Available>(checked).release.notes, "New brushes.");
  start_update_download(updater);
  ASSERT_EQ(describe(settled_state(*updater)), "Ready");
  EXPECT_GT(wakes.load(), 3);
  const auto archive = ready_update_path(*updater);
  ASSERT_TRUE(archive);

  InstallRequest request;
  request.executable = bundle / "bin/quoril";
  request.archive = *archive;
  request.release = std::get<Ready>(snapshot_update_state(*updater)).release;
  request.answer_timeout = std::chrono::seconds(10);
  const InstallOutcome outcome = install_staged_update(request);
  ASSERT_EQ(outcome.kind, InstallOutcome::Kind::Installed) << outcome.message;
  EXPECT_EQ(file_text(bundle / "share/quoril/version"), "1.2.0\n");
  EXPECT_EQ(file_text(prefix / "ran.txt"), "1.2.0\n");  // the new program started and answered
  EXPECT_EQ(file_text(prefix / ".Quoril-rollback/share/quoril/version"), "0.9.0\n");
  EXPECT_FALSE(fs::exists(prefix / ".Quoril-update-staging"));
  EXPECT_FALSE(fs::exists(*archive));  // installed: nothing is left in the settings folder
  // The next start removes the previous program.
  clean_update_leftovers(bundle / "bin/quoril");
  EXPECT_FALSE(fs::exists(prefix / ".Quoril-rollback"));
}

}  // namespace
}  // namespace quoril
