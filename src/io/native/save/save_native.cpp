/*
 * Puts a save body on disk by way of a staging file, or produces the same bytes in memory. A body
 * takes one of three forms, and only the record encoder gets the document stamp written in front
 * of it; container bytes and streamed containers go out as they are. A staged save writes,
 * verifies and syncs before it renames, and a failure in those steps ends in abandon_staged_write.
 * Once the rename has succeeded, a folder that cannot be synced gives a warning and not an error.
 */
#include "io/native/save/save_native.h"

#include "common/system_error.h"
#include "records/capped_buffer.h"
#include "records/capped_document_sink.h"
#include "io/native/container/container_layout.h"
#include "io/native/container/container_verify.h"
#include "files/file_syscalls.h"
#include "records/record_writer.h"
#include "files/staged_write.h"

#include <fmt/format.h>

#include <cerrno>
#include <span>

namespace quoril {

namespace {

std::span<const std::uint8_t> stamp_bytes() {
  return {reinterpret_cast<const std::uint8_t*>(kDocumentStamp.data()), kDocumentStamp.size()};
}

std::optional<std::string> write_record_stream(int fd, DocumentRecordEncoder& encode) {
  BufferedFileSink sink(fd);
  auto written = sink.write(stamp_bytes());
  if (written) written = encode(sink);
  if (!written) return fmt::format("encode failed: {}", written.error().message());
  // The sink buffers, so the last bytes may reach the file only in this flush; without it the file
  // could be short and a write error would go unnoticed.
  if (auto flushed = sink.flush(); !flushed) return flushed.error().text;
  return std::nullopt;
}

std::optional<std::string> write_streamed_container(int fd, ContainerStreamWriter& write) {
  BufferedFileSink sink(fd);
  if (auto written = write(sink); !written) return std::move(written.error());
  if (auto flushed = sink.flush(); !flushed) return flushed.error().text;
  return std::nullopt;
}

}  // namespace

std::expected<SavedDocument, std::string> save_native_document_staged(
    SaveBody body, const std::filesystem::path& destination) {
  auto staged = begin_staged_write(destination);
  if (!staged) return std::unexpected(std::move(staged.error()));
  const int fd = staged->staging.get();

  // The lambda turns the first failure of any step into text, which gives all of them a single
  // exit below where the staging file is dealt with.
  const auto cause = [&]() -> std::optional<std::string> {
    if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&body.content)) {
      if (auto failure = write_all(fd, *bytes)) return failure;
    } else if (auto* streamed = std::get_if<ContainerStreamWriter>(&body.content)) {
      if (auto failure = write_streamed_container(fd, *streamed)) return failure;
    } else if (auto failure = write_record_stream(fd, std::get<DocumentRecordEncoder>(body.content))) {
      return failure;
    }
    body.content = std::vector<std::uint8_t>{};  // the bytes are on disk; free them early
    if (auto verified = verify_staged_document(fd); !verified) return verified.error();
    // The data has to be on disk before the rename, or a crash soon after it could leave the
    // destination name on a file with incomplete contents.
    if (const int e = sync_fully(fd))
      return fmt::format("could not sync staging file: {}", system_error_text(e));
    struct stat st {};
    if (file_syscalls().fstat(fd, &st) != 0) return system_error_text(errno);
    return std::nullopt;
  }();
  if (cause) return std::unexpected(abandon_staged_write(std::move(*staged), *cause));

  // Commit by hand rather than through commit_staged_write: the folder handle taken at
  // preparation is still needed afterwards for the folder sync.
  staged->staging.reset();
  auto committed = commit_staging_file(staged->destination, staged->staging_path);
  if (!committed)
    return std::unexpected(describe_staging_write_failure(
        staged->staging_path, committed.error(), staged->staging_identity));
  SavedDocument saved;
  saved.leftover_warning = std::move(committed->leftover_warning);
  // Syncing the folder makes the rename itself durable. The new file is already in place by now,
  // so a failure is reported beside a successful result.
  if (const int e = sync_fully(staged->destination.folder.get()))
    saved.durability_warning = fmt::format(
        "the new file was saved, but crash durability could not be confirmed: {}",
        system_error_text(e));
  return saved;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_document_blob(
    DocumentRecordEncoder& encode) {
  // The stamp goes into the same buffer as the record, so its bytes count toward the cap.
  CappedDocumentBuffer buffer;
  if (auto stamped = capped_write(buffer, stamp_bytes()); !stamped)
    return std::unexpected(std::move(stamped.error().message));
  CappedDocumentSink sink(buffer);
  if (auto encoded = encode(sink); !encoded)
    return std::unexpected(fmt::format("encode failed: {}", encoded.error().message()));
  return std::move(buffer.bytes);
}

std::expected<std::vector<std::uint8_t>, std::string> save_body_bytes(SaveBody body) {
  if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&body.content)) return std::move(*bytes);
  std::vector<std::uint8_t> out;
  ByteVectorSink sink(out);
  if (auto* streamed = std::get_if<ContainerStreamWriter>(&body.content)) {
    if (auto written = (*streamed)(sink); !written) return std::unexpected(std::move(written.error()));
    return out;
  }
  auto written = sink.write(stamp_bytes());
  // The encoder runs only if the stamp was written, and either failure is reported by the line
  // below.
  if (written) written = std::get<DocumentRecordEncoder>(body.content)(sink);
  if (!written) return std::unexpected(fmt::format("encode failed: {}", written.error().message()));
  return out;
}

}  // namespace quoril
