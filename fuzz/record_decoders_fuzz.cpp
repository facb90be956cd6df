// Fuzz target for the record decoders. The first input byte picks a record type and a reader
// kind; the rest is the encoded value. Every decode must end in a value or an error; a value
// must re-encode to the bytes it consumed.
#include "fuzz_driver.h"
#include "records/book_records.h"
#include "records/brush_records.h"
#include "records/doc_file.h"
#include "records/layer_records.h"
#include "records/record_io.h"
#include "records/scene_side_records.h"

#include <cstdio>
#include <cstdlib>
#include <span>

namespace {

using namespace quoril;

// Turns one fuzzer input into one decoder call. The entry point reads the first byte: 0xF0 and
// above goes to the brush record reader, anything lower indexes a table of runners that share one
// signature. Most runners are instances of a template that decodes a value, encodes it again and
// compares the bytes; the others only decode. A failed check ends in abort, which the fuzzer
// reports as a crash, while a refused input simply returns. The seed function writes its samples
// with the same encoders, so their first bytes depend on the order of that table.
template <class T>
void run_one(std::span<const uint8_t> data, unsigned reader) {
  // The selector's two low bits give 0 to 3, so 2 and 3 both read as a brush file. The stream case
  // hands over the first four bytes apart from the rest, and the min keeps both pieces in range
  // when the body is shorter than that.
  RecordReader r = reader == 0   ? RecordReader::over_manifest(data)
                   : reader == 1 ? RecordReader::over_stream(data.first(std::min<std::size_t>(4, data.size())),
                                                             data.subspan(std::min<std::size_t>(4, data.size())),
                                                             data.size() + 8)
                                 : RecordReader::over_brush_file(data);
  auto decoded = decode_record<T>(r);
  if (!decoded) {
    // An Io error may come without a message; an error of another kind has to explain itself.
    if (decoded.error().message().empty() && decoded.error().kind != RecordDecodeError::Kind::Io) {
      std::abort();
    }
    return;
  }
  // A fresh vector, because the sink appends to what is already there.
  std::vector<uint8_t> again;
  ByteVectorSink sink(again);
  if (!encode_record(sink, *decoded)) std::abort();
  // Only a prefix is compared, since a decoder may stop before the end of the body and leave
  // trailing bytes unread. The size test has to come first: std::equal walks the length of the new
  // bytes and would otherwise read past the input.
  if (again.size() > data.size() || !std::equal(again.begin(), again.end(), data.begin())) {
    std::abort();
  }
}

// Records whose images are re-encoded on write: decode only.
void run_doc_file(std::span<const uint8_t> data, unsigned reader) {
  // Reader 0 takes the whole body as a manifest; 1 to 3 all take the stream path below.
  if (reader == 0) {
    (void)decode_manifest_doc_file(data);
    return;
  }
  const std::size_t split = std::min<std::size_t>(4, data.size());
  auto r = RecordReader::over_stream(data.first(split), data.subspan(split), data.size() + 8);
  (void)decode_doc_file(r);
}

// The reader kind is ignored, so the four selectors of this runner behave alike.
void run_reference_boards(std::span<const uint8_t> data, unsigned) {
  auto r = RecordReader::over_manifest(data);
  (void)decode_record<ReferenceBoards>(r);
}

void run_book(std::span<const uint8_t> data, unsigned reader) {
  if (reader == 0) {
    (void)decode_book_record(data);
  } else {
    (void)decode_book_file_limited(data);
  }
}

void run_brush(std::span<const uint8_t> data, uint32_t version) {
  // Many inputs run in one process, so the count is reset before each brush record; otherwise the
  // outcome could depend on the inputs that ran earlier.
  reset_brush_item_count();
  auto r = RecordReader::over_brush_file(data);
  BrushRecord rec;
  brush_record_io(r, rec, version);
}

using Runner = void (*)(std::span<const uint8_t>, unsigned);
// The position is the selector shifted right by two, and the seeds below name positions by number.
// Add new runners at the end: an insertion in the middle sends existing seeds and saved inputs to
// other decoders.
constexpr Runner kRunners[] = {
    run_one<std::vector<LayerData>>,        run_one<SavedHistory>,
    run_one<std::vector<GroupData>>,        run_one<std::vector<MaskData>>,
    run_one<std::vector<CelData>>,          run_one<std::vector<SavedTlSegment>>,
    run_one<std::vector<TextLayerEntry>>,   run_one<std::vector<TextLayerEntryV28>>,
    run_one<std::vector<VStrokeSet>>,       run_one<std::vector<VStrokeSetV9>>,
    run_one<std::vector<BrushData>>,        run_one<std::optional<AnimMeta>>,
    run_one<std::vector<CelTrackEntry>>,    run_one<std::vector<CameraKeyData>>,
    run_one<std::vector<LayerKeyTrackData>>, run_one<std::vector<PanelData>>,
    run_one<std::vector<RulerData>>,        run_one<std::vector<GuideData>>,
    run_one<std::vector<NamedSelectionData>>, run_one<std::vector<GraphicCorner>>,
    run_one<std::vector<VectorHandleData>>, run_one<IdByteList>,
    run_doc_file,                           run_reference_boards,
    run_one<std::vector<Shadow>>,           run_one<std::vector<AdjustmentLayerEntry>>,
    run_one<std::vector<FillLayerEntry>>,   run_one<AdvancedData>,
    run_one<std::vector<ExtendedEffectsEntry>>, run_one<std::vector<RetainedTransformData>>,
    run_book,
};
// Selectors below 0xF0 give positions 0 to 59. With 31 runners, 31 to 59 wrap round to 0 to 28.
constexpr unsigned kRunnerCount = sizeof(kRunners) / sizeof(kRunners[0]);

template <class T>
std::vector<uint8_t> seed(uint8_t selector, const T& value) {
  // Braces make a vector of one element, the selector; the encoded value is appended after it.
  std::vector<uint8_t> out{selector};
  ByteVectorSink sink(out);
  (void)encode_record(sink, value);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned selector = data[0];
  const std::span<const uint8_t> body(data + 1, size - 1);
  if (selector >= 0xF0) {
    // The low four bits pick one of sixteen successive versions, so 0xF3 reads at the first
    // version plus 3.
    run_brush(body, kBrushRecordFirstVersion + (selector & 0x0F));
    return 0;
  }
  kRunners[(selector >> 2) % kRunnerCount](body, selector & 3);
  return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  LayerData layer{1, "L", 3, 0.5f, true, {std::nullopt, std::vector<uint8_t>{1, 2, 3}}};
  BrushData brush;
  brush.tip = TipData{1, 1, {5}};
  brush.grain = GrainData{};
  brush.size_dynamics.curve = PressurePoints{{{0, 0}, {1, 1}}};
  BrushRecord brush_record{brush, {}};
  brush_record.extras.extra_tips = {TipData{1, 1, {1}}};
  TextLayerEntry text;
  text.data.text = "t";
  text.data.outline = TextOutlineData{};
  std::vector<std::vector<uint8_t>> seeds = {
      seed(0 << 2, std::vector<LayerData>{layer}),
      seed(1 << 2, SavedHistory{{SavedTilesChanged{1, {{0, std::nullopt}}}},
                                {SavedLayerRemoved{0, layer}}}),
      seed(2 << 2, std::vector<GroupData>{{2, "G", 26, 1, true, {1}}}),
      seed(6 << 2, std::vector<TextLayerEntry>{text}),
      seed(8 << 2, std::vector<VStrokeSet>{{1, 1, {VStrokeData{{VPoint{}}}}}}),
      seed(10 << 2, std::vector<BrushData>{brush}),
      seed(11 << 2, std::optional<AnimMeta>(AnimMeta{})),
      seed(14 << 2, std::vector<LayerKeyTrackData>{{1, {}, {LayerKeyData{}}}}),
      seed(15 << 2, std::vector<PanelData>{{{}, 0, 0, {}, Rgba8Bytes{}}}),
      seed(18 << 2, std::vector<NamedSelectionData>{{1, "s", 1, 1, {0}}}),
  };
  DocFile doc;
  doc.layers = {layer};
  doc.vector_trees = {VectorTreeEntry{1, 0, {Shadow{ObjectWire{}}}}};
  doc.adjustment_layers = {{1, CurvesData{}}, {2, ColorLookupWire{}}};
  doc.fill_layers = {{1, FillGradient{}}};
  // 22 << 2 is 88: the document runner with reader 0.
  std::vector<uint8_t> doc_seed{22 << 2};
  {
    ByteVectorSink doc_sink(doc_seed);
    (void)encode_manifest_body(doc, doc_sink);
  }
  seeds.push_back(doc_seed);
  // The same body once more with selector 89, which takes the stream path.
  doc_seed[0] = (22 << 2) | 1;
  seeds.push_back(doc_seed);
  ReferenceBoards boards;
  ReferenceImageData image;
  image.width = image.height = 2;
  // Sixteen bytes: 2 by 2 pixels of four bytes each.
  image.pixels = std::make_shared<const std::vector<uint8_t>>(16, uint8_t{200});
  boards.boards = {ReferenceBoardData{{image}}};
  seeds.push_back(seed(23 << 2, boards));
  BookFile book;
  book.pages = {BookPage{1, "p", PageSetup{}, "m", {1, 2, 3}}};
  seeds.push_back(seed(30 << 2, book));
  std::vector<uint8_t> brush_seed{0xF0 + 15};
  ByteVectorSink sink(brush_seed);
  RecordWriter w(sink);
  // The function that reads a brush record also writes it, depending on the reader or writer it is
  // given. Version 21 has to equal the first version plus the 15 in the selector, or the seed is
  // read at a version it was not written for.
  brush_record_io(w, brush_record, 21);
  seeds.push_back(brush_seed);
  return seeds;
}
