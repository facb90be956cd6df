// Saving a native document to its file, on the save worker thread. The body (a finished
// container, or a record to write as a single stream after "MORVINEL") goes to a staging
// file beside the destination; the staged file is read back and checked, synced, renamed
// over the destination, and the folder is synced. The destination is untouched unless every
// step before the rename succeeded, and a failure says whether the staging file was removed.
#pragma once

#include "records/record_writer.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quoril {


// Writes one document record, its version field first, into a sink.
using DocumentRecordEncoder = std::move_only_function<std::expected<void, EncodeError>(RecordSink&)>;

// Writes a whole container into a sink, entry by entry, without assembling it.
using ContainerStreamWriter =
    std::move_only_function<std::expected<void, std::string>(RecordSink&)>;

// What the native writer hands to the save: container bytes, the record of a single record
// stream, or a container streamed to the file as it is written.
struct SaveBody {
  std::variant<std::vector<std::uint8_t>, DocumentRecordEncoder, ContainerStreamWriter> content;
};

struct SavedDocument {
  // Set when the file is in place but the folder sync failed.
  std::optional<std::string> durability_warning;
  // Set when the previous version could not be removed; names the file left behind.
  std::optional<std::string> leftover_warning;
};

std::expected<SavedDocument, std::string> save_native_document_staged(
    SaveBody body, const std::filesystem::path& destination);

// The single record stream in memory ("MORVINEL", then the record), for Book pages and their
// recovery, capped at 128 MiB. Errors: the capped buffer's own text, or "encode failed: {}".
std::expected<std::vector<std::uint8_t>, std::string> encode_document_blob(
    DocumentRecordEncoder& encode);

// The bytes a body saves, held in memory (for checks and tools; a save streams them). A
// record stream is not capped here. Errors: "encode failed: {}" and the writer's own.
std::expected<std::vector<std::uint8_t>, std::string> save_body_bytes(SaveBody body);

}  // namespace quoril
