// Opening files: the dispatcher that routes a path by its extension (the Open command's
// choice, a dropped file, a file named on the command line or handed over by the file
// manager), the native document open that installs a document in a tab of its own, and the
// Open command with its panel. Every failure is a notice; a failed open leaves the live
// document as it was.
#pragma once

#include "app/app_parts.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quoril {

struct App;

enum class OpenedBy : bool { Drop = false, Command = true };

// The lower-cased extension after the file name's last dot; empty for none, a leading-dot
// name, ".." or an extension that is not UTF-8.
std::string extension_key(const std::filesystem::path& path);
void open_path(App& app, const std::filesystem::path& path, OpenedBy how);
// Reads and installs the document before it returns (recovery, Home thumbnails, no window).
void open_native_document(App& app, const std::filesystem::path& path);

// A native document the user asked for is read on a worker, so the window keeps drawing: the
// status bar shows "Opening …" with Cancel until it arrives, then it opens as above. Several
// may be on their way (a drop of many files); they open in the order they were asked for.
struct DocumentOpening;
void open_native_document_on_worker(App& app, const std::filesystem::path& path);
// A file of another kind read the same way: `read` runs on the worker with the tile store and
// gives back what lands it on the main thread (a new tab, or the notice of why not). Without a
// window it runs at once. Shown, ordered and cancelled with the native documents.
struct TileStore;
using FileLanding = std::function<void(App&)>;
using FileRead = std::function<FileLanding(const std::shared_ptr<TileStore>&)>;
// A document lands in a tab of its own, refused while a Book is open; a Book's landing asks
// its own questions.
enum class OpeningLanding : bool { Document, Book };
void open_file_on_worker(App& app, const std::filesystem::path& path, FileRead read,
                         OpeningLanding landing = OpeningLanding::Document);
// The same for a read that can stop early: `dropped` turns true once the opening is cancelled
// (the landing it then gives back is never run).
using StoppableFileRead = std::function<FileLanding(const std::shared_ptr<TileStore>&, const std::atomic<bool>& dropped)>;
void open_file_on_worker(App& app, const std::filesystem::path& path, StoppableFileRead read,
                         OpeningLanding landing = OpeningLanding::Document);
// The same for a picture shown while it decodes: `read` reports its rows to `picture`.
struct OpeningPicture;
void open_file_on_worker(App& app, const std::filesystem::path& path, StoppableFileRead read, OpeningLanding landing,
                         std::shared_ptr<OpeningPicture> picture);
// Tests: the next `count` workers an open would start fail as std::thread does when the system
// has no thread to give.
void fail_opening_thread_starts_for_tests(int count);
// Installs the documents whose reading finished; true when one opened or failed.
bool finish_document_openings(App& app);
// The oldest document still being read: its name, and the seconds since it started.
struct OpeningProgress {
  std::string name;
  double seconds = 0;
};
std::optional<OpeningProgress> document_opening_progress(const DocumentsPart& app);
// Cancel: every document still being read is dropped; nothing of the open documents changes.
void cancel_document_openings(DocumentsPart& app);
// A raster image as a new untitled document (Paper and the image layer); failures are notices.
void open_image_file(App& app, const std::filesystem::path& path);
void open_document_command(DocumentsPart& app);
// The panel's answer of the Open command.
void open_chosen_document(App& app, const std::filesystem::path& path);

}  // namespace quoril
