/*
 * Runs the updater's two HTTPS exchanges, each on its own libcurl handle whose write callback
 * feeds a sink on the caller's stack. The record gathers in memory, while the download is hashed
 * and written to disk piece by piece. A callback that must stop a transfer returns a value libcurl
 * takes as an abort, and its reason, kept in the sink or read from the HTTP status, is looked at
 * before libcurl's own code. Redirects of a download are followed by hand, one fresh handle per
 * hop, so that each target is checked before it is contacted.
 */
#include "update/update_transfer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sodium.h>

#include <mutex>
#include <span>

#include "common/system_error.h"
#include "files/file_syscalls.h"
#include "files/staged_write.h"
#include "update/address_rules.h"
#include "update/update_record.h"
#include "common/system_libraries/system_library.h"

namespace quoril {
namespace {

using Clock = std::chrono::steady_clock;

// The transfer library, loaded on the first check for updates.
std::optional<std::string> load_curl() {
  // Both exchanges call this before they construct an Easy, because its constructor already calls
  // into libcurl.
  if (auto missing = load_system_libraries({SystemLibrary::Curl}))
    return "the network library could not be loaded: " + *missing;
  return std::nullopt;
}

// Threads that arrive together wait in call_once until the first has finished, so no handle is
// created before the global setup has run.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns one libcurl handle for one request. The handle stays null when curl_easy_init fails, so
// callers test it before anything else. Copying is deleted because two owners would clean up the
// same handle twice.
struct Easy {
  CURL* handle = nullptr;
  Easy() {
    init_curl_once();
    handle = curl_easy_init();
  }
  ~Easy() {
    if (handle) curl_easy_cleanup(handle);
  }
  Easy(const Easy&) = delete;
  Easy& operator=(const Easy&) = delete;

  // Gives 0 as long as no response has arrived, which the callers use to tell "no answer at all"
  // from an answer that went wrong.
  long status() const {
    long code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }
  // Copies the text, since the pointer belongs to the handle and dies with it.
  std::string effective_address() const {
    char* url = nullptr;
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url);
    return url ? url : "";
  }
};

bool success_status(long status) { return status >= 200 && status <= 299; }

// HTTPS only, the certificate and host checked, no redirect followed by the library.
void set_common_options(Easy& easy, const std::string& address, const TransferLimits& limits) {
  CURL* h = easy.handle;
  // libcurl keeps its own copy of string options, so the address may be a temporary.
  curl_easy_setopt(h, CURLOPT_URL, address.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // A 3xx answer therefore ends the transfer as an ordinary response, and the caller decides what
  // to do with it.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (limits.ca_file) curl_easy_setopt(h, CURLOPT_CAINFO, limits.ca_file->c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
  // Without this libcurl may use signals for its timeouts, which does not suit transfers that run
  // on worker threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
}

// ---- the record ------------------------------------------------------------------------

struct RecordSink {
  Easy* easy = nullptr;
  std::string body;
  bool too_large = false;
  bool refused_status = false;
};

// Any return other than n makes libcurl end the transfer with a write error. The sink's too_large
// flag lets the caller name the real cause instead.
size_t record_write(char* data, size_t one, size_t count, void* user) {
  auto& sink = *static_cast<RecordSink*>(user);
  const size_t n = one * count;
  if (!success_status(sink.easy->status())) {
    sink.refused_status = true;
    return 0;
  }
  // Tested before appending, so the body never passes the limit: with 60000 bytes held, a piece of
  // 5536 still fits and one of 5537 ends the transfer.
  if (sink.body.size() + n > kMaxUpdateRecordBytes) {
    sink.too_large = true;
    return 0;
  }
  sink.body.append(data, n);
  return n;
}

// ---- the download ----------------------------------------------------------------------

struct DownloadSink {
  // Made anew for each hop, so the digest, the byte count and both clocks cover one response only.
  // The stall clock starts at construction and thus also counts the time spent connecting.
  Easy* easy = nullptr;
  int fd = -1;
  const TransferLimits* limits = nullptr;
  crypto_hash_sha256_state digest{};
  std::uint64_t total = 0;
  std::optional<Clock::time_point> deadline;  // set at the first read of the body
  Clock::time_point last_data = Clock::now();
  curl_off_t last_count = 0;
  std::optional<std::string> failure;  // why a callback stopped the transfer
};

size_t download_write(char* data, size_t one, size_t count, void* user) {
  auto& sink = *static_cast<DownloadSink*>(user);
  const size_t n = one * count;
  const long status = sink.easy->status();
  // Claiming the bytes as handled lets the transfer finish with CURLE_OK, which the redirect
  // branch of the download loop requires. They reach neither the file nor the digest, and the
  // deadline does not start.
  if (status >= 300 && status <= 399) return n;  // a redirect's own body is not the file
  // No failure text is set here, so the caller reports the HTTP status.
  if (!success_status(status)) return 0;
  const Clock::time_point now = Clock::now();
  if (!sink.deadline) sink.deadline = now + sink.limits->download_deadline;
  if (now >= *sink.deadline) {
    sink.failure = "the download took too long; it was not completed";
    return 0;
  }
  // Sticks at the largest value instead of wrapping round, since a wrapped total would be small
  // and pass the size check below.
  sink.total = n > UINT64_MAX - sink.total ? UINT64_MAX : sink.total + n;
  if (sink.total > sink.limits->max_download_bytes) {
    sink.failure = "the download was too large; it was not completed";
    return 0;
  }
  // The digest takes in the same pieces in the same order as the file, so the finished archive
  // need not be read again to learn its hash.
  crypto_hash_sha256_update(&sink.digest, reinterpret_cast<const unsigned char*>(data), n);
  if (auto error = write_all(sink.fd, std::span(reinterpret_cast<const std::uint8_t*>(data), n))) {
    sink.failure = fmt::format("could not write the download ({})", *error);
    return 0;
  }
  return n;
}

// Progress: ends a transfer that waits too long for data, or runs past its deadline while
// the server is silent.
int download_progress(void* user, curl_off_t, curl_off_t now_count, curl_off_t, curl_off_t) {
  // libcurl calls this regularly even when nothing arrives, which the write callback cannot
  // notice. A change in the byte count restarts the stall clock, and a non-zero return aborts the
  // transfer.
  auto& sink = *static_cast<DownloadSink*>(user);
  const Clock::time_point now = Clock::now();
  if (now_count != sink.last_count) {
    sink.last_count = now_count;
    sink.last_data = now;
  }
  if (sink.deadline && now >= *sink.deadline) {
    sink.failure = "the download took too long; it was not completed";
    return 1;
  }
  if (now - sink.last_data > sink.limits->stall_timeout) {
    // Fractions survive the conversion: 60000 ms reads as "60" and 1500 ms as "1.5".
    const auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(sink.limits->stall_timeout).count();
    sink.failure = fmt::format("the download was interrupted (no data arrived for {:g} seconds)", seconds);
    return 1;
  }
  return 0;
}

std::string reach_failure(CURLcode code) { return std::string(update_failure_sentence(code)); }

}  // namespace

// Codes without a case of their own, such as CURLE_FAILED_INIT, which both exchanges pass when no
// handle could be made, get the general network sentence.
std::string_view update_failure_sentence(int curl_code) {
  switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return "the update address is not valid";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: return "the update server could not be reached";
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY: return "the network proxy could not be reached";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return "the update server could not prove its identity";
    case CURLE_PARTIAL_FILE: return "the connection closed before everything arrived";
    case CURLE_TOO_MANY_REDIRECTS: return "the update server redirected too many times";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_BAD_CONTENT_ENCODING: return "the update server sent an answer that could not be read";
    case CURLE_HTTP_RETURNED_ERROR: return "the update server refused the request";
    default: return "the update server could not be reached because of a network error";
  }
}

// The high half of the byte comes first: 0xAF gives 10 and 15, written "af".
std::string digest_to_hex(const std::uint8_t* digest, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[digest[i] >> 4]);
    out.push_back(kDigits[digest[i] & 15]);
  }
  return out;
}

std::expected<std::string, std::string> fetch_update_record(std::string_view address, const TransferLimits& limits) {
  if (!is_safe_update_address(address)) return std::unexpected(std::string("the update address must use HTTPS"));
  if (auto missing = load_curl()) return std::unexpected(std::move(*missing));
  Easy easy;
  if (!easy.handle) return std::unexpected(reach_failure(CURLE_FAILED_INIT));
  set_common_options(easy, std::string(address), limits);
  RecordSink sink;
  sink.easy = &easy;
  sink.body.reserve(8192);
  // This limit spans the whole request, name lookup and connecting included, unlike the download,
  // which has separate stall and deadline clocks.
  curl_easy_setopt(easy.handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.record_timeout.count()));
  curl_easy_setopt(easy.handle, CURLOPT_WRITEFUNCTION, record_write);
  curl_easy_setopt(easy.handle, CURLOPT_WRITEDATA, &sink);
  const CURLcode code = curl_easy_perform(easy.handle);
  const long status = easy.status();
  // Comes before the curl code because record_write turns down the body of such an answer: a 404
  // would otherwise show as a write error. A redirect ends here too, as HTTP 302 for instance.
  if (status != 0 && !success_status(status))
    return std::unexpected(fmt::format("the update server returned HTTP {}", status));
  if (sink.too_large) return std::unexpected(fmt::format("the update info exceeded {} bytes", kMaxUpdateRecordBytes));
  if (code != CURLE_OK) {
    if (status == 0) return std::unexpected(reach_failure(code));
    return std::unexpected(fmt::format("could not read the update info ({})", update_failure_sentence(code)));
  }
  if (!is_safe_update_address(easy.effective_address()))
    return std::unexpected(std::string("the update server redirected to an unsafe address"));
  return std::move(sink.body);
}

std::expected<DownloadedFile, std::string> download_update_file(std::string_view address,
                                                                const std::filesystem::path& destination,
                                                                std::string_view download_domain,
                                                                const TransferLimits& limits) {
  if (!is_safe_update_address(address)) return std::unexpected(std::string("the download address was unsafe"));
  if (auto missing = load_curl()) return std::unexpected(std::move(*missing));
  // O_EXCL makes the open fail if the name exists, even as a symbolic link, so the caller removes
  // an old archive first. The file is opened once and serves all hops, which works because
  // redirect bodies are never written.
  const int fd = file_syscalls().openat(AT_FDCWD, destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(fmt::format("could not write the download ({})", system_error_text(errno)));
  const UniqueFd file(fd);
  std::string current(address);
  // hop counts the redirects already followed. With a limit of 3 there can be four requests, hops
  // 0 to 3, and a redirect answered at hop 3 is refused.
  for (int hop = 0;; ++hop) {
    Easy easy;
    if (!easy.handle) return std::unexpected(reach_failure(CURLE_FAILED_INIT));
    set_common_options(easy, current, limits);
    DownloadSink sink;
    sink.easy = &easy;
    sink.fd = file.get();
    sink.limits = &limits;
    crypto_hash_sha256_init(&sink.digest);
    curl_easy_setopt(easy.handle, CURLOPT_BUFFERSIZE, 65536L);
    curl_easy_setopt(easy.handle, CURLOPT_WRITEFUNCTION, download_write);
    curl_easy_setopt(easy.handle, CURLOPT_WRITEDATA, &sink);
    // Progress reporting is off by default, and download_progress would then never be called.
    curl_easy_setopt(easy.handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy.handle, CURLOPT_XFERINFOFUNCTION, download_progress);
    curl_easy_setopt(easy.handle, CURLOPT_XFERINFODATA, &sink);
    const CURLcode code = curl_easy_perform(easy.handle);
    const long status = easy.status();
    // Has to come first: a callback that stopped the transfer leaves libcurl with a generic abort
    // code and often a status of 200, which would hide the reason.
    if (sink.failure) return std::unexpected(*sink.failure);
    if (status >= 400) return std::unexpected(fmt::format("the update server returned HTTP {}", status));
    if (status >= 300 && status <= 399 && code == CURLE_OK) {
      char* location = nullptr;
      // Yields the absolute address libcurl would have gone to, or null when the answer named
      // none. The string belongs to this hop's handle, so it is copied into current before the
      // handle goes.
      curl_easy_getinfo(easy.handle, CURLINFO_REDIRECT_URL, &location);
      if (!location) return std::unexpected(fmt::format("the download server returned HTTP {}", status));
      if (!is_allowed_download_address(location, download_domain))
        return std::unexpected(std::string("the download server redirected to an unsafe address"));
      if (hop >= limits.max_download_redirects) return std::unexpected(reach_failure(CURLE_TOO_MANY_REDIRECTS));
      current = location;
      continue;
    }
    if (code != CURLE_OK) {
      if (status == 0) return std::unexpected(reach_failure(code));
      // An answer had begun, so the cause goes in brackets: a 200 that ends early reads "the
      // download was interrupted (the connection closed before everything arrived)".
      return std::unexpected(fmt::format("the download was interrupted ({})", update_failure_sentence(code)));
    }
    if (!success_status(status)) return std::unexpected(fmt::format("the download server returned HTTP {}", status));
    if (!is_safe_update_address(easy.effective_address()))
      return std::unexpected(std::string("the download server redirected to an unsafe address"));
    std::uint8_t digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&sink.digest, digest);
    // Success is reported only once the data has been synced, so a late write error still fails
    // the download.
    if (const int e = sync_fully(file.get()); e != 0)
      return std::unexpected(fmt::format("could not write the download ({})", system_error_text(e)));
    return DownloadedFile{sink.total, digest_to_hex(digest, sizeof digest)};
  }
}

}  // namespace quoril
