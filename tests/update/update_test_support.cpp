#include "update_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "update/update_transfer.h"
#include "support/wait_for.h"

extern char** environ;

namespace quoril::update_test {
namespace {

namespace fs = std::filesystem;

// Routes are read again for every request, so a test changes them without a restart.
constexpr char kServerScript[] = R"PY(
import http.server, json, os, ssl, sys, time
folder, cert, key, port_file = sys.argv[1:5]

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def do_GET(self):
        try:
            with open(os.path.join(folder, "routes.json")) as f:
                routes = json.load(f)
        except Exception:
            routes = {}
        route = routes.get(self.path)
        if route is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(route["file"], "rb") as f:
            body = f.read()
        self.send_response(route["status"])
        if route["location"]:
            self.send_header("Location", route["location"])
        if route["stall"]:
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.flush()
            time.sleep(60)
            return
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if route["cut"]:
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        self.wfile.write(body)

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + ".part", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".part", port_file)
server.serve_forever()
)PY";

// Runs a program found on PATH with its output on the null device; its exit status, or -1.
int run_quietly(const std::vector<std::string>& args, pid_t* started = nullptr) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) return -1;
  if (started) {
    *started = pid;
    return 0;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}


}  // namespace

KeyPair make_key_pair() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
  KeyPair k;
  crypto_sign_keypair(k.public_key.data(), k.secret_key.data());
  return k;
}

std::string sign_document(const std::string& payload, const KeyPair& key, std::string_view prefix) {
  const std::string message = std::string(prefix) + payload;
  std::array<std::uint8_t, 64> signature{};
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), key.secret_key.data());
  return encode_base64url(std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size())) + "." +
         encode_base64url(signature);
}

void write_tar_gz(const fs::path& path, const std::vector<TarEntry>& entries) {
  const std::string bytes = tar_bytes(entries);
  gzFile f = gzopen(path.c_str(), "wb");
  gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size()));
  gzclose(f);
}

std::vector<TarEntry> release_entries(const std::string& version, std::vector<TarEntry> extra) {
  std::vector<TarEntry> entries{
      {"quoril/", "", 0755, '5'},
      {"quoril/bin/", "", 0755, '5'},
      {"quoril/bin/quoril", file_text(QUORIL_UPDATE_FAKE_APP), 0755, '0'},
      {"quoril/share/quoril/version", version + "\n", 0644, '0'},
  };
  for (TarEntry& e : extra) entries.push_back(std::move(e));
  return entries;
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string sha256_hex_of(const std::string& bytes) {
  std::uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return digest_to_hex(digest, sizeof digest);
}

std::unique_ptr<TlsServer> TlsServer::start(const fs::path& folder, std::string& why_not) {
  if (run_quietly({"python3", "-c", "import ssl, http.server"}) != 0) {
    why_not = "python3 with ssl is not available";
    return nullptr;
  }
  auto server = std::unique_ptr<TlsServer>(new TlsServer);
  server->folder_ = folder;
  server->cert_ = folder / "cert.pem";
  const fs::path key = folder / "key.pem";
  if (run_quietly({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                   "-keyout", key.string(), "-out", server->cert_.string(), "-days", "1", "-subj", "/CN=localhost",
                   "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"}) != 0) {
    why_not = "openssl could not make a certificate";
    return nullptr;
  }
  write_text(folder / "server.py", kServerScript);
  server->write_routes();
  const fs::path port_file = folder / "port";
  pid_t pid = -1;
  if (run_quietly({"python3", (folder / "server.py").string(), folder.string(), server->cert_.string(), key.string(),
                   port_file.string()},
                  &pid) != 0) {
    why_not = "python3 did not start";
    return nullptr;
  }
  server->pid_ = pid;
  for (const test::HangDeadline deadline; !fs::exists(port_file) && deadline.left();) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  if (!fs::exists(port_file)) {
    why_not = "the test server did not start";
    return nullptr;
  }
  server->port_ = std::stoi(file_text(port_file));
  return server;
}

TlsServer::~TlsServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

void TlsServer::set_route(const std::string& path, const Route& route) {
  Route r = route;
  if (!r.file) {
    r.file = folder_ / ("body" + std::to_string(routes_.size()) + "-" + std::to_string(std::hash<std::string>{}(path)));
    write_text(*r.file, r.body);
  }
  routes_[path] = r;
  write_routes();
}

void TlsServer::write_routes() {
  nlohmann::json routes = nlohmann::json::object();
  for (const auto& [path, r] : routes_)
    routes[path] = {{"status", r.status}, {"file", r.file->string()}, {"location", r.location},
                    {"cut", r.cut_halfway}, {"stall", r.stall}};
  write_text(folder_ / "routes.json.part", routes.dump());
  fs::rename(folder_ / "routes.json.part", folder_ / "routes.json");
}

std::string TlsServer::address(const std::string& path) const { return "https://localhost:" + std::to_string(port_) + path; }
std::string TlsServer::address_by_ip(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

ScratchFolder::ScratchFolder() {
  std::string pattern = (fs::temp_directory_path() / "quoril-update-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path, ignored);
}

}  // namespace quoril::update_test
