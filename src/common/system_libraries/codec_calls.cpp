// Written by scripts/system_library_calls.py from the installed headers: each function
// looks its real one up in the library on its first call (system_library.h).

#include "common/system_libraries/system_library.h"

extern "C" {
#include <stdio.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <gif_lib.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/demux.h>
}

extern "C" {

// Callers normally get here through the jpeg_create_compress macro, which fills a1 with the
// JPEG_LIB_VERSION and a2 with the struct size of the header they were compiled against. Both must
// go through unchanged, because the loaded library compares them with its own values and raises an
// error when the layouts differ.
void jpeg_CreateCompress(j_compress_ptr a0, int a1, size_t a2) {
  // The initialiser runs once, on the first call, and C++ makes other threads wait for it, so no
  // lock is needed. Inside decltype the function's own name is only a source of its type, taken
  // from the declaration, and is not called, so there is no recursion. The symbol string is not
  // checked by the compiler: a wrong one would still be cast to this type, so string and function
  // name must change together.
  static const auto real = reinterpret_cast<decltype(&jpeg_CreateCompress)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Jpeg, "jpeg_CreateCompress"));
  // Returning a void expression is legal C++, so void and non-void forwarders share one form. The
  // static is complete before this call, so a libjpeg error handler that leaves by longjmp skips
  // no destructor and does not leave the initialisation half done.
  return real(a0, a1, a2);
}

// This is the decompression twin, reached through jpeg_create_decompress. The size in a2 is that
// of jpeg_decompress_struct, so the two create functions are not interchangeable.
void jpeg_CreateDecompress(j_decompress_ptr a0, int a1, size_t a2) {
  static const auto real = reinterpret_cast<decltype(&jpeg_CreateDecompress)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Jpeg, "jpeg_CreateDecompress"));
  return real(a0, a1, a2);
}

// The int is a status code, not a success flag: 0 means the source ran out of data for now, and
// the nonzero values tell which point in the stream was reached.
int jpeg_consume_input(j_decompress_ptr a0) {
  static const auto real = reinterpret_cast<decltype(&jpeg_consume_input)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Jpeg, "jpeg_consume_input"));
  return real(a0);
}

// Releases what the library allocated for the object but not the struct itself, which belongs to
// the caller.
void jpeg_destroy_compress(j_compress_ptr a0) {
  static const auto real = reinterpret_cast<decltype(&jpeg_destroy_compress)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Jpeg, "jpeg_destroy_compress"));
  return real(a0);
}

void jpeg_destroy_decompress(j_decompress_ptr a0) {
  static const auto real = reinterpret_cast<decltype(&jpeg_destroy_decompress)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Jpeg, "jpeg_destroy_decompress"));
  return real(a0);
}

// Flushes the last data to the destination. With jpeg_mem_dest this is also when the final buffer
// address and size are stored through the caller's two pointers, so both variables must still be
// alive here.
void jpeg_finish_compress(j_compress_ptr a0) {
  static const auto real = reinterpret_cast<decltype(&jpeg_finish_compress)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Jpeg, "jpeg_finish_compress"));
  return real(a0);
}

// FALSE means the data source suspended before the end of the image was found, so the call has to
// be repeated once there is more input.
boolean jpeg_finish_decompress(j_decompress_ptr a0) {
  static const auto real = reinterpret_cast<decltype(&jpeg_finish_decompress)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Jpeg, "jpeg_finish_decompress"));
  return real(a0);
}

// The library keeps a1 and a2 until compression finishes, and may allocate a larger buffer along
// the way. The caller reads the result only after jpeg_finish_compress and then frees the buffer.
// The integer type behind a2 has to agree with the jpeglib.h in use, since a different spelling
// would clash with that declaration.
void jpeg_mem_dest(j_compress_ptr a0, unsigned char ** a1, long unsigned int * a2) {
  static const auto real = reinterpret_cast<decltype(&jpeg_mem_dest)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Jpeg, "jpeg_mem_dest"));
  return real(a0, a1, a2);
}

// The bytes are read in place and not copied, so a1 has to stay valid until decompression is
// finished or the object is destroyed. A length of zero is reported as a libjpeg error.
void jpeg_mem_src(j_decompress_ptr a0, const unsigned char * a1, long unsigned int a2) {
  static const auto real = reinterpret_cast<decltype(&jpeg_mem_src)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Jpeg, "jpeg_mem_src"));
  return real(a0, a1, a2);
}

// With a1 TRUE, a stream that holds only tables and no image is an error; with FALSE it is
// reported through the return value. Output settings are changed after this call and before
// jpeg_start_decompress, because the header fills in the defaults.
int jpeg_read_header(j_decompress_ptr a0, boolean a1) {
  static const auto real = reinterpret_cast<decltype(&jpeg_read_header)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Jpeg, "jpeg_read_header"));
  return real(a0, a1);
}

// The result is the number of rows delivered, which may be less than a2. Asking for 8 rows can
// give 2, so callers loop on output_scanline and do not count requests.
JDIMENSION jpeg_read_scanlines(j_decompress_ptr a0, JSAMPARRAY a1, JDIMENSION a2) {
  static const auto real = reinterpret_cast<decltype(&jpeg_read_scanlines)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Jpeg, "jpeg_read_scanlines"));
  return real(a0, a1, a2);
}

// Mostly used as a function pointer in a custom jpeg_source_mgr. Code that links to this
// definition stores the address of this forwarder, so the library calls back into it and is sent
// on to its own routine.
boolean jpeg_resync_to_restart(j_decompress_ptr a0, int a1) {
  static const auto real = reinterpret_cast<decltype(&jpeg_resync_to_restart)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Jpeg, "jpeg_resync_to_restart"));
  return real(a0, a1);
}

// This is a libjpeg-turbo extension, so the lookup depends on the loaded library being one that
// exports it. The result is the number of rows skipped.
JDIMENSION jpeg_skip_scanlines(j_decompress_ptr a0, JDIMENSION a1) {
  static const auto real = reinterpret_cast<decltype(&jpeg_skip_scanlines)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Jpeg, "jpeg_skip_scanlines"));
  return real(a0, a1);
}

// Reads in_color_space, so that field must be set first. It resets the compression parameters,
// which is why jpeg_set_quality and jpeg_simple_progression belong after it: called earlier, their
// settings would be lost.
void jpeg_set_defaults(j_compress_ptr a0) {
  static const auto real = reinterpret_cast<decltype(&jpeg_set_defaults)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Jpeg, "jpeg_set_defaults"));
  return real(a0);
}

// The library clamps a1 to its quality scale. With a2 TRUE, quantisation values are held to 255 so
// that the file stays readable by baseline decoders.
void jpeg_set_quality(j_compress_ptr a0, int a1, boolean a2) {
  static const auto real = reinterpret_cast<decltype(&jpeg_set_quality)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Jpeg, "jpeg_set_quality"));
  return real(a0, a1, a2);
}

// Builds the scan script from the component count and JPEG colour space, so those must be final
// before the call.
void jpeg_simple_progression(j_compress_ptr a0) {
  static const auto real = reinterpret_cast<decltype(&jpeg_simple_progression)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Jpeg, "jpeg_simple_progression"));
  return real(a0);
}

// Parameters must be settled by now. Passing TRUE in a1 writes all tables and gives a file that
// can be read by itself.
void jpeg_start_compress(j_compress_ptr a0, boolean a1) {
  static const auto real = reinterpret_cast<decltype(&jpeg_start_compress)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Jpeg, "jpeg_start_compress"));
  return real(a0, a1);
}

boolean jpeg_start_decompress(j_decompress_ptr a0) {
  static const auto real = reinterpret_cast<decltype(&jpeg_start_decompress)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Jpeg, "jpeg_start_decompress"));
  return real(a0);
}

// Only meaningful in buffered-image mode, where a1 picks the scan to show in this output pass.
boolean jpeg_start_output(j_decompress_ptr a0, int a1) {
  static const auto real = reinterpret_cast<decltype(&jpeg_start_output)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Jpeg, "jpeg_start_output"));
  return real(a0, a1);
}

// Fills the caller's struct and returns the same pointer, so the result can be assigned straight
// to the err field. That has to happen before the create call, which already needs an error
// handler. The default error_exit ends the process, so callers that want to recover replace it
// after this call.
struct jpeg_error_mgr * jpeg_std_error(struct jpeg_error_mgr * a0) {
  static const auto real = reinterpret_cast<decltype(&jpeg_std_error)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Jpeg, "jpeg_std_error"));
  return real(a0);
}

// The stream stays the caller's: libjpeg writes to it but does not close it, and it must remain
// open until jpeg_finish_compress returns.
void jpeg_stdio_dest(j_compress_ptr a0, FILE * a1) {
  static const auto real = reinterpret_cast<decltype(&jpeg_stdio_dest)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Jpeg, "jpeg_stdio_dest"));
  return real(a0, a1);
}

// Belongs after jpeg_start_compress and before the first scanline, because the profile goes into
// markers ahead of the image data. One marker holds at most 65519 profile bytes, so a profile of
// 100000 bytes is split into two, with 65519 and 34481 bytes.
void jpeg_write_icc_profile(j_compress_ptr a0, const JOCTET * a1, unsigned int a2) {
  static const auto real = reinterpret_cast<decltype(&jpeg_write_icc_profile)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Jpeg, "jpeg_write_icc_profile"));
  return real(a0, a1, a2);
}

// Returns the number of rows accepted, which can be below a2 when the destination suspends; the
// remaining rows must be offered again.
JDIMENSION jpeg_write_scanlines(j_compress_ptr a0, JSAMPARRAY a1, JDIMENSION a2) {
  static const auto real = reinterpret_cast<decltype(&jpeg_write_scanlines)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Jpeg, "jpeg_write_scanlines"));
  return real(a0, a1, a2);
}

// The callbacks and the handle a2 are passed on as they are, and libtiff calls the callbacks
// directly with that handle. Whatever a2 refers to must therefore live until TIFFClose, which ends
// by calling the close callback a6.
TIFF * TIFFClientOpen(const char * a0, const char * a1, thandle_t a2, TIFFReadWriteProc a3, TIFFReadWriteProc a4, TIFFSeekProc a5, TIFFCloseProc a6, TIFFSizeProc a7, TIFFMapFileProc a8, TIFFUnmapFileProc a9) {
  static const auto real = reinterpret_cast<decltype(&TIFFClientOpen)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Tiff, "TIFFClientOpen"));
  return real(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9);
}

// Like TIFFClientOpen, with settings that apply to this one file in a10. The options are taken
// over while opening, so they must be filled in beforehand and may be freed afterwards.
TIFF * TIFFClientOpenExt(const char * a0, const char * a1, thandle_t a2, TIFFReadWriteProc a3, TIFFReadWriteProc a4, TIFFSeekProc a5, TIFFCloseProc a6, TIFFSizeProc a7, TIFFMapFileProc a8, TIFFUnmapFileProc a9, TIFFOpenOptions * a10) {
  static const auto real = reinterpret_cast<decltype(&TIFFClientOpenExt)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Tiff, "TIFFClientOpenExt"));
  return real(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10);
}

// For a file being written this also flushes pending data and the current directory, and the
// handle is invalid afterwards. Nothing is returned, so write errors show up only through the
// error handler.
void TIFFClose(TIFF * a0) {
  static const auto real = reinterpret_cast<decltype(&TIFFClose)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Tiff, "TIFFClose"));
  return real(a0);
}

// Maps row a1 to a strip index. With 16 rows per strip, row 40 lies in strip 2. The sample a2
// matters only for separately stored planes: with 10 strips per plane, sample 1 moves that to
// strip 12.
uint32_t TIFFComputeStrip(TIFF * a0, uint32_t a1, uint16_t a2) {
  static const auto real = reinterpret_cast<decltype(&TIFFComputeStrip)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Tiff, "TIFFComputeStrip"));
  return real(a0, a1, a2);
}

// Takes pixel coordinates, not tile positions. With 256-pixel tiles and an image 1000 wide there
// are 4 tiles per row, so x 300 and y 600 fall in column 1 of row 2, which is tile 9.
uint32_t TIFFComputeTile(TIFF * a0, uint32_t a1, uint32_t a2, uint32_t a3, uint16_t a4) {
  static const auto real = reinterpret_cast<decltype(&TIFFComputeTile)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Tiff, "TIFFComputeTile"));
  return real(a0, a1, a2, a3, a4);
}

// Gives the stored, compressed size of one strip or tile, not the size of a buffer to decode into;
// TIFFTileSize serves that purpose for tiles.
uint64_t TIFFGetStrileByteCount(TIFF * a0, uint32_t a1) {
  static const auto real = reinterpret_cast<decltype(&TIFFGetStrileByteCount)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Tiff, "TIFFGetStrileByteCount"));
  return real(a0, a1);
}

// Decides which family of calls applies: nonzero means the tile functions, zero the strip and
// scanline functions.
int TIFFIsTiled(TIFF * a0) {
  static const auto real = reinterpret_cast<decltype(&TIFFIsTiled)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Tiff, "TIFFIsTiled"));
  return real(a0);
}

uint32_t TIFFNumberOfStrips(TIFF * a0) {
  static const auto real = reinterpret_cast<decltype(&TIFFNumberOfStrips)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Tiff, "TIFFNumberOfStrips"));
  return real(a0);
}

uint32_t TIFFNumberOfTiles(TIFF * a0) {
  static const auto real = reinterpret_cast<decltype(&TIFFNumberOfTiles)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Tiff, "TIFFNumberOfTiles"));
  return real(a0);
}

// Success is 0 here, unlike the many libtiff calls that return nonzero for success.
int TIFFMergeFieldInfo(TIFF * a0, const TIFFFieldInfo * a1, uint32_t a2) {
  static const auto real = reinterpret_cast<decltype(&TIFFMergeFieldInfo)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Tiff, "TIFFMergeFieldInfo"));
  return real(a0, a1, a2);
}

TIFF * TIFFOpen(const char * a0, const char * a1) {
  static const auto real = reinterpret_cast<decltype(&TIFFOpen)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Tiff, "TIFFOpen"));
  return real(a0, a1);
}

TIFFOpenOptions * TIFFOpenOptionsAlloc() {
  static const auto real = reinterpret_cast<decltype(&TIFFOpenOptionsAlloc)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Tiff, "TIFFOpenOptionsAlloc"));
  return real();
}

// Releases options from TIFFOpenOptionsAlloc. They are separate from the TIFF handle, so TIFFClose
// does not free them.
void TIFFOpenOptionsFree(TIFFOpenOptions * a0) {
  static const auto real = reinterpret_cast<decltype(&TIFFOpenOptionsFree)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Tiff, "TIFFOpenOptionsFree"));
  return real(a0);
}

// a2 is handed back to the handler on each call, so it must outlive the TIFF opened with these
// options. A nonzero result from the handler keeps the message from going on to the global
// handlers.
void TIFFOpenOptionsSetErrorHandlerExtR(TIFFOpenOptions * a0, TIFFErrorHandlerExtR a1, void * a2) {
  static const auto real = reinterpret_cast<decltype(&TIFFOpenOptionsSetErrorHandlerExtR)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Tiff, "TIFFOpenOptionsSetErrorHandlerExtR"));
  return real(a0, a1, a2);
}

// Limits each single allocation, not their total; 0 means no limit.
void TIFFOpenOptionsSetMaxSingleMemAlloc(TIFFOpenOptions * a0, tmsize_t a1) {
  static const auto real = reinterpret_cast<decltype(&TIFFOpenOptionsSetMaxSingleMemAlloc)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Tiff, "TIFFOpenOptionsSetMaxSingleMemAlloc"));
  return real(a0, a1);
}

void TIFFOpenOptionsSetWarningHandlerExtR(TIFFOpenOptions * a0, TIFFErrorHandlerExtR a1, void * a2) {
  static const auto real = reinterpret_cast<decltype(&TIFFOpenOptionsSetWarningHandlerExtR)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Tiff, "TIFFOpenOptionsSetWarningHandlerExtR"));
  return real(a0, a1, a2);
}

// a3 receives the reason for a failure and must have room for 1024 characters. After success the
// image state has to be released with TIFFRGBAImageEnd, while the TIFF itself stays open and
// remains the caller's.
int TIFFRGBAImageBegin(TIFFRGBAImage * a0, TIFF * a1, int a2, char * a3) {
  static const auto real = reinterpret_cast<decltype(&TIFFRGBAImageBegin)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Tiff, "TIFFRGBAImageBegin"));
  return real(a0, a1, a2, a3);
}

void TIFFRGBAImageEnd(TIFFRGBAImage * a0) {
  static const auto real = reinterpret_cast<decltype(&TIFFRGBAImageEnd)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Tiff, "TIFFRGBAImageEnd"));
  return real(a0);
}

// a1 needs room for a2 times a3 packed 32-bit pixels: 100 by 50 takes 5000 values, or 20000 bytes.
int TIFFRGBAImageGet(TIFFRGBAImage * a0, uint32_t * a1, uint32_t a2, uint32_t a3) {
  static const auto real = reinterpret_cast<decltype(&TIFFRGBAImageGet)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Tiff, "TIFFRGBAImageGet"));
  return real(a0, a1, a2, a3);
}

int TIFFRGBAImageOK(TIFF * a0, char * a1) {
  static const auto real = reinterpret_cast<decltype(&TIFFRGBAImageOK)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Tiff, "TIFFRGBAImageOK"));
  return real(a0, a1);
}

// A size of -1 in a3 asks for the whole strip, and a result of -1 reports an error. Both depend on
// tmsize_t being signed, so neither value should pass through an unsigned type.
tmsize_t TIFFReadEncodedStrip(TIFF * a0, uint32_t a1, void * a2, tmsize_t a3) {
  static const auto real = reinterpret_cast<decltype(&TIFFReadEncodedStrip)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Tiff, "TIFFReadEncodedStrip"));
  return real(a0, a1, a2, a3);
}

tmsize_t TIFFReadEncodedTile(TIFF * a0, uint32_t a1, void * a2, tmsize_t a3) {
  static const auto real = reinterpret_cast<decltype(&TIFFReadEncodedTile)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Tiff, "TIFFReadEncodedTile"));
  return real(a0, a1, a2, a3);
}

int TIFFReadRGBAImageOriented(TIFF * a0, uint32_t a1, uint32_t a2, uint32_t * a3, int a4, int a5) {
  static const auto real = reinterpret_cast<decltype(&TIFFReadRGBAImageOriented)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Tiff, "TIFFReadRGBAImageOriented"));
  return real(a0, a1, a2, a3, a4, a5);
}

// The buffer must hold TIFFScanlineSize bytes. Many compression schemes have no random access
// within a strip, so rows are best read in increasing order.
int TIFFReadScanline(TIFF * a0, void * a1, uint32_t a2, uint16_t a3) {
  static const auto real = reinterpret_cast<decltype(&TIFFReadScanline)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Tiff, "TIFFReadScanline"));
  return real(a0, a1, a2, a3);
}

tmsize_t TIFFScanlineSize(TIFF * a0) {
  static const auto real = reinterpret_cast<decltype(&TIFFScanlineSize)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Tiff, "TIFFScanlineSize"));
  return real(a0);
}

tmsize_t TIFFTileSize(TIFF * a0) {
  static const auto real = reinterpret_cast<decltype(&TIFFTileSize)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Tiff, "TIFFTileSize"));
  return real(a0);
}

// Ends the current directory, so tags set afterwards belong to the next page of a multi-page file.
int TIFFWriteDirectory(TIFF * a0) {
  static const auto real = reinterpret_cast<decltype(&TIFFWriteDirectory)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Tiff, "TIFFWriteDirectory"));
  return real(a0);
}

// The buffer is not const for a reason: libtiff may swap bytes or reorder bits in place, so its
// contents should not be reused after the call.
int TIFFWriteScanline(TIFF * a0, void * a1, uint32_t a2, uint16_t a3) {
  static const auto real = reinterpret_cast<decltype(&TIFFWriteScanline)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Tiff, "TIFFWriteScanline"));
  return real(a0, a1, a2, a3);
}

// a2, a3 and a4 are the coordinates of a pixel inside the wanted tile, not a tile index, and the
// buffer must hold a full tile even at the image edge.
tmsize_t TIFFWriteTile(TIFF * a0, void * a1, uint32_t a2, uint32_t a3, uint32_t a4, uint16_t a5) {
  static const auto real = reinterpret_cast<decltype(&TIFFWriteTile)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Tiff, "TIFFWriteTile"));
  return real(a0, a1, a2, a3, a4, a5);
}

// The handle is gone afterwards, so the error code comes back through a1 instead of the handle's
// Error field.
int DGifCloseFile(GifFileType * a0, int * a1) {
  static const auto real = reinterpret_cast<decltype(&DGifCloseFile)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gif, "DGifCloseFile"));
  return real(a0, a1);
}

// a2 is set to a block inside the library's own buffer, whose first byte is its length. Callers
// continue with DGifGetExtensionNext until the pointer is null, and must copy what they want to
// keep because the next block overwrites it.
int DGifGetExtension(GifFileType * a0, int * a1, GifByteType ** a2) {
  static const auto real = reinterpret_cast<decltype(&DGifGetExtension)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gif, "DGifGetExtension"));
  return real(a0, a1, a2);
}

int DGifGetExtensionNext(GifFileType * a0, GifByteType ** a1) {
  static const auto real = reinterpret_cast<decltype(&DGifGetExtensionNext)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gif, "DGifGetExtensionNext"));
  return real(a0, a1);
}

// Valid once DGifGetRecordType has announced an image record, and needed before DGifGetLine, since
// it sets up the size and the decompressor.
int DGifGetImageDesc(GifFileType * a0) {
  static const auto real = reinterpret_cast<decltype(&DGifGetImageDesc)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gif, "DGifGetImageDesc"));
  return real(a0);
}

int DGifGetLine(GifFileType * a0, GifPixelType * a1, int a2) {
  static const auto real = reinterpret_cast<decltype(&DGifGetLine)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gif, "DGifGetLine"));
  return real(a0, a1, a2);
}

int DGifGetRecordType(GifFileType * a0, GifRecordType * a1) {
  static const auto real = reinterpret_cast<decltype(&DGifGetRecordType)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gif, "DGifGetRecordType"));
  return real(a0, a1);
}

// a0 is stored as UserData in the new handle, where the read callback a1 finds it. On failure the
// result is null and the reason is in a2.
GifFileType * DGifOpen(void * a0, InputFunc a1, int * a2) {
  static const auto real = reinterpret_cast<decltype(&DGifOpen)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gif, "DGifOpen"));
  return real(a0, a1, a2);
}

GifFileType * DGifOpenFileName(const char * a0, int * a1) {
  static const auto real = reinterpret_cast<decltype(&DGifOpenFileName)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gif, "DGifOpenFileName"));
  return real(a0, a1);
}

// Fails when image a1 has no graphics control extension, so the caller needs defaults for delay
// and transparency.
int DGifSavedExtensionToGCB(GifFileType * a0, int a1, GraphicsControlBlock * a2) {
  static const auto real = reinterpret_cast<decltype(&DGifSavedExtensionToGCB)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gif, "DGifSavedExtensionToGCB"));
  return real(a0, a1, a2);
}

// Reads all remaining records into memory, so it replaces the record-by-record loop and is not
// mixed with it.
int DGifSlurp(GifFileType * a0) {
  static const auto real = reinterpret_cast<decltype(&DGifSlurp)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gif, "DGifSlurp"));
  return real(a0);
}

// Closing also writes the GIF trailer, so a failure here can mean an incomplete file and is worth
// checking.
int EGifCloseFile(GifFileType * a0, int * a1) {
  static const auto real = reinterpret_cast<decltype(&EGifCloseFile)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gif, "EGifCloseFile"));
  return real(a0, a1);
}

// Writes 4 bytes to a1 and returns that count, so the buffer must be at least that long.
size_t EGifGCBToExtension(const GraphicsControlBlock * a0, GifByteType * a1) {
  static const auto real = reinterpret_cast<decltype(&EGifGCBToExtension)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gif, "EGifGCBToExtension"));
  return real(a0, a1);
}

GifFileType * EGifOpen(void * a0, OutputFunc a1, int * a2) {
  static const auto real = reinterpret_cast<decltype(&EGifOpen)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gif, "EGifOpen"));
  return real(a0, a1, a2);
}

// Writes a complete extension with a single data block, whose length a2 must fit in one byte.
// Longer data is written as EGifPutExtensionLeader, then EGifPutExtensionBlock for each piece,
// then EGifPutExtensionTrailer.
int EGifPutExtension(GifFileType * a0, const int a1, const int a2, const void * a3) {
  static const auto real = reinterpret_cast<decltype(&EGifPutExtension)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gif, "EGifPutExtension"));
  return real(a0, a1, a2, a3);
}

int EGifPutExtensionBlock(GifFileType * a0, const int a1, const void * a2) {
  static const auto real = reinterpret_cast<decltype(&EGifPutExtensionBlock)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gif, "EGifPutExtensionBlock"));
  return real(a0, a1, a2);
}

int EGifPutExtensionLeader(GifFileType * a0, const int a1) {
  static const auto real = reinterpret_cast<decltype(&EGifPutExtensionLeader)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gif, "EGifPutExtensionLeader"));
  return real(a0, a1);
}

int EGifPutExtensionTrailer(GifFileType * a0) {
  static const auto real = reinterpret_cast<decltype(&EGifPutExtensionTrailer)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gif, "EGifPutExtensionTrailer"));
  return real(a0);
}

// Comes after EGifPutScreenDesc and before the image's EGifPutLine calls. A null a6 means the
// frame uses the global colour map.
int EGifPutImageDesc(GifFileType * a0, const int a1, const int a2, const int a3, const int a4, const bool a5, const ColorMapObject * a6) {
  static const auto real = reinterpret_cast<decltype(&EGifPutImageDesc)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gif, "EGifPutImageDesc"));
  return real(a0, a1, a2, a3, a4, a5, a6);
}

int EGifPutLine(GifFileType * a0, GifPixelType * a1, int a2) {
  static const auto real = reinterpret_cast<decltype(&EGifPutLine)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gif, "EGifPutLine"));
  return real(a0, a1, a2);
}

int EGifPutScreenDesc(GifFileType * a0, const int a1, const int a2, const int a3, const int a4, const ColorMapObject * a5) {
  static const auto real = reinterpret_cast<decltype(&EGifPutScreenDesc)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gif, "EGifPutScreenDesc"));
  return real(a0, a1, a2, a3, a4, a5);
}

// Has effect only before EGifPutScreenDesc, which writes the version at the start of the file.
void EGifSetGifVersion(GifFileType * a0, const bool a1) {
  static const auto real = reinterpret_cast<decltype(&EGifSetGifVersion)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gif, "EGifSetGifVersion"));
  return real(a0, a1);
}

// Returns null for a code it does not know, so the result needs a check before printing.
const char * GifErrorString(int a0) {
  static const auto real = reinterpret_cast<decltype(&GifErrorString)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gif, "GifErrorString"));
  return real(a0);
}

void GifFreeMapObject(ColorMapObject * a0) {
  static const auto real = reinterpret_cast<decltype(&GifFreeMapObject)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gif, "GifFreeMapObject"));
  return real(a0);
}

// The count must be a power of two, otherwise the result is null: 200 colours need a map of 256.
// The colours are copied, and the map is released with GifFreeMapObject.
ColorMapObject * GifMakeMapObject(int a0, const GifColorType * a1) {
  static const auto real = reinterpret_cast<decltype(&GifMakeMapObject)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gif, "GifMakeMapObject"));
  return real(a0, a1);
}

// The pixel buffer belongs to the caller and must be released with WebPFree, so that the memory
// goes back to the allocator it came from.
uint8_t * WebPDecodeRGBA(const uint8_t * a0, size_t a1, int * a2, int * a3) {
  static const auto real = reinterpret_cast<decltype(&WebPDecodeRGBA)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Webp, "WebPDecodeRGBA"));
  return real(a0, a1, a2, a3);
}

// Decodes into the caller's buffer, so nothing has to be freed. a3 is its size in bytes and a4 the
// bytes per row: 100 pixels need a stride of at least 400. Null means failure, including a buffer
// that is too small.
uint8_t * WebPDecodeRGBAInto(const uint8_t * a0, size_t a1, uint8_t * a2, size_t a3, int a4) {
  static const auto real = reinterpret_cast<decltype(&WebPDecodeRGBAInto)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Webp, "WebPDecodeRGBAInto"));
  return real(a0, a1, a2, a3, a4);
}

// Returns the encoded size, with 0 for failure, and stores the output through a4. That output is
// released with WebPFree.
size_t WebPEncodeLosslessRGBA(const uint8_t * a0, int a1, int a2, int a3, uint8_t ** a4) {
  static const auto real = reinterpret_cast<decltype(&WebPEncodeLosslessRGBA)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Webp, "WebPEncodeLosslessRGBA"));
  return real(a0, a1, a2, a3, a4);
}

size_t WebPEncodeRGBA(const uint8_t * a0, int a1, int a2, int a3, float a4, uint8_t ** a5) {
  static const auto real = reinterpret_cast<decltype(&WebPEncodeRGBA)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Webp, "WebPEncodeRGBA"));
  return real(a0, a1, a2, a3, a4, a5);
}

void WebPFree(void * a0) {
  static const auto real = reinterpret_cast<decltype(&WebPFree)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Webp, "WebPFree"));
  return real(a0);
}

// WebPGetFeatures is an inline function in decode.h that calls this one with the header's ABI
// version in a3. The exported symbol is therefore the Internal one, and the version must pass
// unchanged for the library to detect a mismatch.
VP8StatusCode WebPGetFeaturesInternal(const uint8_t * a0, size_t a1, WebPBitstreamFeatures * a2, int a3) {
  static const auto real = reinterpret_cast<decltype(&WebPGetFeaturesInternal)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Webp, "WebPGetFeaturesInternal"));
  return real(a0, a1, a2, a3);
}

// The returned pixels belong to the decoder or to the buffer it was given, and are not for the
// caller to free. Only the rows counted in a1 are ready.
uint8_t * WebPIDecGetRGB(const WebPIDecoder * a0, int * a1, int * a2, int * a3, int * a4) {
  static const auto real = reinterpret_cast<decltype(&WebPIDecGetRGB)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Webp, "WebPIDecGetRGB"));
  return real(a0, a1, a2, a3, a4);
}

WebPIDecoder * WebPIDecode(const uint8_t * a0, size_t a1, WebPDecoderConfig * a2) {
  static const auto real = reinterpret_cast<decltype(&WebPIDecode)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Webp, "WebPIDecode"));
  return real(a0, a1, a2);
}

void WebPIDelete(WebPIDecoder * a0) {
  static const auto real = reinterpret_cast<decltype(&WebPIDelete)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Webp, "WebPIDelete"));
  return real(a0);
}

WebPIDecoder * WebPINewRGB(WEBP_CSP_MODE a0, uint8_t * a1, size_t a2, int a3) {
  static const auto real = reinterpret_cast<decltype(&WebPINewRGB)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Webp, "WebPINewRGB"));
  return real(a0, a1, a2, a3);
}

// a1 must hold all the data from the start of the image, not just the new part. A suspended status
// means more input is needed and is not a failure.
VP8StatusCode WebPIUpdate(WebPIDecoder * a0, const uint8_t * a1, size_t a2) {
  static const auto real = reinterpret_cast<decltype(&WebPIUpdate)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Webp, "WebPIUpdate"));
  return real(a0, a1, a2);
}

// Called by the inline WebPInitDecoderConfig with the ABI version in a1; a zero result means a
// version mismatch and an unusable config.
int WebPInitDecoderConfigInternal(WebPDecoderConfig * a0, int a1) {
  static const auto real = reinterpret_cast<decltype(&WebPInitDecoderConfigInternal)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Webp, "WebPInitDecoderConfigInternal"));
  return real(a0, a1);
}

// From here on symbols come from WebpDemux, because the animation decoder is exported by a
// separate library from the plain codec. Using Webp for these lookups would search the wrong
// library.
void WebPAnimDecoderDelete(WebPAnimDecoder * a0) {
  static const auto real = reinterpret_cast<decltype(&WebPAnimDecoderDelete)>(
      quoril::system_library_symbol(quoril::SystemLibrary::WebpDemux, "WebPAnimDecoderDelete"));
  return real(a0);
}

int WebPAnimDecoderGetInfo(const WebPAnimDecoder * a0, WebPAnimInfo * a1) {
  static const auto real = reinterpret_cast<decltype(&WebPAnimDecoderGetInfo)>(
      quoril::system_library_symbol(quoril::SystemLibrary::WebpDemux, "WebPAnimDecoderGetInfo"));
  return real(a0, a1);
}

// The canvas returned through a1 is owned by the decoder and reused for the next frame, so it must
// be copied to be kept. a2 receives a timestamp in milliseconds, not a duration: frames ending at
// 100 and 250 mean the second lasted 150.
int WebPAnimDecoderGetNext(WebPAnimDecoder * a0, uint8_t ** a1, int * a2) {
  static const auto real = reinterpret_cast<decltype(&WebPAnimDecoderGetNext)>(
      quoril::system_library_symbol(quoril::SystemLibrary::WebpDemux, "WebPAnimDecoderGetNext"));
  return real(a0, a1, a2);
}

// Reached through the inline WebPAnimDecoderNew, which adds the ABI version. The bytes behind a0
// are not copied, so they must outlive the decoder.
WebPAnimDecoder * WebPAnimDecoderNewInternal(const WebPData * a0, const WebPAnimDecoderOptions * a1, int a2) {
  static const auto real = reinterpret_cast<decltype(&WebPAnimDecoderNewInternal)>(
      quoril::system_library_symbol(quoril::SystemLibrary::WebpDemux, "WebPAnimDecoderNewInternal"));
  return real(a0, a1, a2);
}

int WebPAnimDecoderOptionsInitInternal(WebPAnimDecoderOptions * a0, int a1) {
  static const auto real = reinterpret_cast<decltype(&WebPAnimDecoderOptionsInitInternal)>(
      quoril::system_library_symbol(quoril::SystemLibrary::WebpDemux, "WebPAnimDecoderOptionsInitInternal"));
  return real(a0, a1);
}

}  // extern "C"
