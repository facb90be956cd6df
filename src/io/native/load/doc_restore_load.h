// Opening a native document held in memory: decoding (either form) and the load tail, and
// the way back from an opened document to the inputs of its next save.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>

#include "io/native/load/doc_file_loader.h"
#include "io/native/load/doc_restore.h"
#include "io/native/save/save_model.h"

namespace quoril {

std::expected<LoadedDocument, LoadError> load_document_from_bytes(
    std::span<const std::uint8_t> source, std::uint64_t limit,
    const std::shared_ptr<TileStore>& store);

// The save inputs of an opened document as it stands (the document, its history and every
// record it carries); the returned value refers to `doc`, which must outlive it.
SaveModelInputs save_model_inputs(const LoadedDocument& doc, std::shared_ptr<TileStore> store);

}  // namespace quoril
