// What the updater tests share: a key pair and records signed with it, release archives
// written entry by entry, and a local HTTPS server (Python's http.server in TLS with a
// certificate made by openssl) whose routes the tests set per request.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "update/signed_document.h"
#include "update/tar_writer.h"

namespace quoril::update_test {

inline constexpr char kTestPrefix[] = "quoril-update-test1";  // 19 bytes, like the build's

struct KeyPair {
  Ed25519PublicKey public_key{};
  std::array<std::uint8_t, 64> secret_key{};
};
KeyPair make_key_pair();

// "payload.signature" over the prefix and the payload.
std::string sign_document(const std::string& payload, const KeyPair& key, std::string_view prefix = kTestPrefix);

// Writes the entries as a gzip-compressed tar file.
void write_tar_gz(const std::filesystem::path& path, const std::vector<TarEntry>& entries);
// A release: "quoril/bin/quoril" (the stand-in program), "quoril/share/quoril/version" and
// any extra entries.
std::vector<TarEntry> release_entries(const std::string& version, std::vector<TarEntry> extra = {});
std::string file_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);
std::string sha256_hex_of(const std::string& bytes);

// How the server answers one path.
struct Route {
  int status = 200;
  std::optional<std::filesystem::path> file{};  // the body, else `body`
  std::string body{};
  std::string location{};  // a redirect's target
  bool cut_halfway = false;  // announce the whole length, send half, close
  bool stall = false;        // send the headers, then nothing
};

class TlsServer {
 public:
  // None (with the reason in `why_not`) without python3 or openssl.
  static std::unique_ptr<TlsServer> start(const std::filesystem::path& folder, std::string& why_not);
  ~TlsServer();
  void set_route(const std::string& path, const Route& route);
  std::string address(const std::string& path) const;           // https://localhost:PORT/path
  std::string address_by_ip(const std::string& path) const;     // https://127.0.0.1:PORT/path
  const std::filesystem::path& ca_file() const { return cert_; }

 private:
  void write_routes();
  std::filesystem::path folder_, cert_;
  int pid_ = -1;
  int port_ = 0;
  std::map<std::string, Route> routes_;
};

// A temporary folder removed with the object.
struct ScratchFolder {
  std::filesystem::path path;
  ScratchFolder();
  ~ScratchFolder();
};

}  // namespace quoril::update_test
