// The application-level requests that reach the program from outside its own windows: quit
// requests (window manager, SIGINT/SIGTERM, the program's own quit), files to open, and
// reopen. The program answers them through one installed bridge object; without one the
// loop answers by itself (terminate now, nothing opened).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quoril {

// One item of an open request. File: a path as the file system represents it (bytes, not
// necessarily UTF-8). Url: another URL's text. Unreadable: an item without text.
struct OpenUrlItem {
  enum class Kind : std::uint8_t { File = 0, Url = 1, Unreadable = 2 };
  Kind kind = Kind::File;
  std::string bytes;
  bool operator==(const OpenUrlItem&) const = default;
};

// 0 cancel, 1 terminate now, 2 terminate later (the program answers with
// reply_to_should_terminate once it has decided).
enum class TerminateReply : std::uint8_t { Cancel = 0, Now = 1, Later = 2 };

class ApplicationBridge {
 public:
  virtual ~ApplicationBridge() = default;
  virtual bool supports_secure_restorable_state() = 0;
  virtual TerminateReply should_terminate() = 0;
  virtual void open_urls(std::vector<OpenUrlItem> items) = 0;
  virtual bool should_handle_reopen(bool has_visible_windows) = 0;
};

enum class BridgeInstallError : std::uint8_t { AlreadyInstalled, CallbackInProgress, CallbacksUnavailable };

const char* bridge_install_error_name(BridgeInstallError error);

}  // namespace quoril
