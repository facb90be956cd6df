#include "records/stream_versioned.h"

#include "common/assert.h"
#include "records/record_io.h"

namespace quoril {

uint32_t VersionedDocFile::version() const {
  return std::visit([](const auto& r) { return r.version; }, record);
}

namespace {

DocFileV28 legacy_from_doc_file(DocFile&& d, uint32_t version) {
  DocFileV28 r;
  r.version = version;
  r.width = d.width;
  r.height = d.height;
  r.dpi = d.dpi;
  r.tile_size = d.tile_size;
  for_each_shared_field(r, d, [](auto& to, auto& from) { to = std::move(from); });
  r.text_layers.reserve(d.text_layers.size());
  for (TextLayerEntry& t : d.text_layers) r.text_layers.push_back({std::move(t)});
  r.reference_boards = std::move(d.reference_boards);
  return r;
}

}  // namespace

VersionedDocFile versioned_doc_file(DocFile&& doc, uint32_t version) {
  QUORIL_ASSERT(version >= 24 && version <= kDocFileLastVersion, "no such record version");
  if (version <= kLastLegacyStreamVersion) return {legacy_from_doc_file(std::move(doc), version)};
  doc.version = version;
  return {std::move(doc)};
}

std::expected<void, EncodeError> encode_versioned_doc_file(const VersionedDocFile& doc,
                                                           RecordSink& sink) {
  RecordWriter w(sink);
  if (const auto* legacy = std::get_if<DocFileV28>(&doc.record)) {
    write_legacy_doc_file(w, *legacy);
  } else {
    const DocFile& d = std::get<DocFile>(doc.record);
    doc_file_io(w, d, d.version);
  }
  return w.status();
}

}  // namespace quoril
