// Opening a native document: one pipeline with two entry points, over bytes held in memory
// and over an open file.
//
// The first eight bytes decide the form: a ZIP local-header signature (50 4B 03 04) goes to
// the container reader, which reads a file entry by entry and never holds it whole; the stamp "MORVINEL" starts a record stream, whose u32 version
// (1 to 70) picks the record layout. The stream's record is decoded straight from the source
// under a byte budget of the whole limit (the four version bytes are read again as the
// record's first field and charged like any other value), its header is checked, and the
// record is carried into the `DecodedDocument`. Bytes after the record are never read.
//
// Errors: `Io` only when reading a ZIP container's file fails; everything else is a
// `Message` the user sees. A read failure of the stamp or version means a foreign file.
#pragma once

#include "io/native/load/upgrade_document.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace quoril {

class RecordReader;

struct LoadError {
  enum class Kind : uint8_t { Io, Message };
  Kind kind = Kind::Message;
  std::string text;  // Io: the system's description

  static LoadError io(std::string text) { return {Kind::Io, std::move(text)}; }
  static LoadError message(std::string text) { return {Kind::Message, std::move(text)}; }
  // What the user is shown: the message, or "read failed: {}" for an I/O error.
  std::string display() const;
  bool operator==(const LoadError&) const = default;
};

using DecodeResult = std::expected<DecodedDocument, LoadError>;

// `source` from its start; `limit` bounds both forms (callers holding the whole document pass
// its length).
DecodeResult decode_document_from_bytes(std::span<const uint8_t> source, uint64_t limit);

// `fd` is read from its current offset and stays the caller's; `limit` is the file's size
// when it was opened.
DecodeResult decode_document_from_file(int fd, uint64_t limit);

// Opens `path` read-only, measures it and decodes it; closes the file on every path.
DecodeResult decode_document_at_path(const std::filesystem::path& path);

// The version block after the stamp and version: decodes the record of `version` (1 to 70)
// from `r`, which yields the version bytes first, checks the header and upgrades. Shared by
// both entry points.
DecodeResult decode_stream_record(RecordReader& r, uint32_t version);

}  // namespace quoril
