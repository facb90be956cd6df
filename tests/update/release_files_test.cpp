// What a release brings beside its program: the xz archive the release script packs, the
// release's own update source, and the package manager's claim on a packaged copy.
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <lzma.h>

#include <fstream>

#include "update/address_rules.h"
#include "update/staged_install.h"
#include "update/update_package.h"
#include "update/updater.h"
#include "update_test_support.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;
using namespace update_test;

std::string xz_bytes(const std::string& plain) {
  std::string out(lzma_stream_buffer_bound(plain.size()), '\0');
  std::size_t written = 0;
  const lzma_ret r = lzma_easy_buffer_encode(1, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const std::uint8_t*>(plain.data()),
                                             plain.size(), reinterpret_cast<std::uint8_t*>(out.data()), &written, out.size());
  EXPECT_EQ(r, LZMA_OK);
  out.resize(written);
  return out;
}

std::string message_of(const std::expected<std::uint64_t, StageError>& r) { return r ? std::string() : r.error().message; }

TEST(ReleaseArchive, XzArchivesUnpackAndDamageIsNamed) {
  ScratchFolder scratch;
  const std::string tar = tar_bytes(release_entries("1.0.0", {{"quoril/share/doc/", "", 0755, '5'},
                                                                 {"quoril/share/doc/README.txt", std::string(200'000, 'r'), 0644, '0'}}));
  const std::string xz = xz_bytes(tar);
  ASSERT_NE(xz.substr(0, 6), tar.substr(0, 6));
  EXPECT_EQ(message_of(scan_update_archive(xz)), "");

  const fs::path archive = scratch.path / "Quoril-Update.tar.xz";
  write_text(archive, xz);
  ASSERT_TRUE(unpack_update_archive(archive, scratch.path / "unpacked").has_value());
  EXPECT_EQ(file_text(scratch.path / "unpacked/share/quoril/version"), "1.0.0\n");
  EXPECT_EQ(file_text(scratch.path / "unpacked/share/doc/README.txt").size(), 200'000u);
  EXPECT_EQ(fs::status(scratch.path / "unpacked/bin/quoril").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

  // Cut short, and a flipped byte inside the compressed data (the stream's checks catch it).
  EXPECT_EQ(message_of(scan_update_archive(std::string_view(xz).substr(0, xz.size() / 2))),
            "the update archive was damaged (a file is cut short)");
  std::string flipped = xz;
  flipped[xz.size() / 2] ^= 0x40;
  EXPECT_EQ(message_of(scan_update_archive(flipped)),
            "the update archive could not be read (its compressed data is damaged)");
  // The same refusals as a plain archive's, from inside the stream.
  const std::string linked = xz_bytes(tar_bytes(release_entries("1.0.0", {{"quoril/lib", "", 0777, '2'}})));
  EXPECT_EQ(message_of(scan_update_archive(linked)),
            "the update archive held something other than files and folders (quoril/lib)");
}

// The stream's own header says how large a dictionary its decoder must hold: one that asks for
// a gigabyte (or all of 4 GiB) is refused before any is set aside, though the data itself would
// unpack; the release script's few MiB pass.
TEST(ReleaseArchive, AnXzStreamAskingForMoreThan256MiBIsRefused) {
  const std::string tar = tar_bytes(release_entries("1.0.0", {}));
  const std::string xz = xz_bytes(tar);
  // The first block's header follows the 12-byte stream header: its size, its flags, the sizes
  // the flags announce, then the LZMA2 filter (id 0x21, one byte of properties: the dictionary
  // size) and a CRC32 of the header.
  const auto with_dictionary = [&](std::uint8_t code) {
    std::string out = xz;
    const std::size_t header = 12, length = (std::uint8_t(out[header]) + 1u) * 4u;
    std::size_t at = header + 2;
    const auto skip_number = [&] {
      while (std::uint8_t(out[at++]) & 0x80) {
      }
    };
    const std::uint8_t flags = std::uint8_t(out[header + 1]);
    if (flags & 0x40) skip_number();
    if (flags & 0x80) skip_number();
    EXPECT_EQ(std::uint8_t(out[at]), 0x21) << "the LZMA2 filter";
    EXPECT_EQ(std::uint8_t(out[at + 1]), 1) << "one byte of properties";
    out[at + 2] = char(code);
    const std::uint32_t crc = lzma_crc32(reinterpret_cast<const std::uint8_t*>(out.data() + header), length - 4, 0);
    for (int i = 0; i < 4; ++i) out[header + length - 4 + i] = char(crc >> (8 * i));
    return out;
  };
  struct Case {
    std::uint8_t code;  // the dictionary: 2^(code / 2 + 12), times 1.5 when odd
    const char* what;
    std::string message;  // empty: unpacks
  };
  const std::string refused = "the update archive could not be read (it needs more than 256 MiB to unpack)";
  const Case cases[] = {{22, "8 MiB", ""}, {34, "512 MiB", refused}, {36, "1 GiB", refused}, {40, "4 GiB", refused}};
  for (const Case& c : cases) EXPECT_EQ(message_of(scan_update_archive(with_dictionary(c.code))), c.message) << c.what;
}

TEST(ReleaseUpdateSource, ReplacesTheSourceOnlyWhenWhole) {
  ScratchFolder scratch;
  const KeyPair key = make_key_pair();
  std::string hex;
  for (std::uint8_t b : key.public_key) hex += fmt::format("{:02x}", b);
  UpdaterConfig shipped;
  shipped.address = "https://updates.example.org/record.txt";
  shipped.download_domain = "example.org";
  shipped.keys = VerifierKeys{};
  struct Case {
    std::string name;
    std::optional<std::string> text;  // none: no file
    bool replaced;
    bool trusts_a_key;
  };
  const std::string good = R"("address":"https://127.0.0.1:8443/r.txt","download_domain":"127.0.0.1","key_1":")" + hex + "\"";
  const Case cases[] = {
      {"no file", std::nullopt, false, true},
      {"a whole source", "{" + good + R"(,"ca_file":"/tmp/ca.pem"})", true, true},
      {"not JSON", "address=https://x", false, false},
      {"a plain HTTP address", R"({"address":"http://127.0.0.1/r.txt","download_domain":"127.0.0.1","key_1":")" + hex + "\"}", false, false},
      {"a short key", R"({"address":"https://127.0.0.1/r.txt","download_domain":"127.0.0.1","key_1":"abcd"})", false, false},
      {"no download domain", R"({"address":"https://127.0.0.1/r.txt","key_1":")" + hex + "\"}", false, false},
  };
  for (const Case& c : cases) {
    const fs::path file = scratch.path / "update-source.json";
    fs::remove(file);
    if (c.text) write_text(file, *c.text);
    UpdaterConfig config = shipped;
    apply_update_source(config, file);
    EXPECT_EQ(config.address != shipped.address, c.replaced) << c.name;
    EXPECT_EQ(config.keys.has_value(), c.trusts_a_key) << c.name;
    if (c.replaced) {
      EXPECT_EQ(config.address, "https://127.0.0.1:8443/r.txt");
      EXPECT_EQ(config.download_domain, "127.0.0.1");
      EXPECT_EQ(config.keys->first, key.public_key);
      EXPECT_EQ(config.keys->second, key.public_key);
      EXPECT_EQ(config.limits.ca_file, fs::path("/tmp/ca.pem"));
    }
  }
}

TEST(ReleasePackaging, OnlyTheDpkgListedProgramIsPackaged) {
  ScratchFolder scratch;
  const fs::path info = scratch.path / "info";
  EXPECT_FALSE(installed_by_package_manager("/usr/bin/quoril", info));
  write_text(info / "quoril.list", "/.\n/usr\n/usr/bin\n/usr/bin/quoril\n/usr/share/applications/quoril.desktop\n");
  EXPECT_TRUE(installed_by_package_manager("/usr/bin/quoril", info));
  EXPECT_TRUE(installed_by_package_manager("/usr/bin/../bin/quoril", info));
  EXPECT_FALSE(installed_by_package_manager("/opt/quoril/bin/quoril", info));
  EXPECT_FALSE(installed_by_package_manager("/usr/bin/quoril-old", info));
  // A packaged copy has no release folder, so the staged install never touches /usr.
  EXPECT_FALSE(release_folder_of("/usr/bin/quoril").has_value());
}

}  // namespace
}  // namespace quoril
