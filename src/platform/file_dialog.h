// Native open and save panels: GTK 3's GtkFileChooserNative (which speaks to the desktop
// portal where one runs), shown from the main thread without a loop of its own. The panel
// lives while the program's event loop goes on; poll() pumps GTK's main context without
// blocking and gives the answer once the user has chosen or cancelled.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct SDL_Window;

namespace quoril {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot, lower case
};

struct FileDialogRequest {
  enum class Mode : std::uint8_t { Open, Save, ChooseFolder };
  Mode mode = Mode::Open;
  std::string title;
  std::vector<FileFilter> filters;
  std::optional<std::filesystem::path> folder;  // none: the panel's own default
  std::string file_name;                        // Save: the name offered
  bool multiple = false;                        // Open: more than one file may be picked
  SDL_Window* parent = nullptr;                 // the window the panel belongs to
};

struct FileDialogChosen {
  std::filesystem::path path;               // the first file picked
  std::vector<std::filesystem::path> paths;  // every file picked, `path` first
};
struct FileDialogCancelled {};
using FileDialogAnswer = std::variant<FileDialogChosen, FileDialogCancelled>;

class FileDialog {
 public:
  virtual ~FileDialog() = default;
  // None while the panel is open; the answer once, when it has closed.
  virtual std::optional<FileDialogAnswer> poll() = 0;
};

// Shows the panel. Fails when GTK cannot start (no display it can open).
std::expected<std::unique_ptr<FileDialog>, std::string> show_native_file_dialog(
    const FileDialogRequest& request);

}  // namespace quoril
