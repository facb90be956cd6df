// Written by scripts/system_library_calls.py from the installed headers: each function
// looks its real one up in the library on its first call (system_library.h).

#include "common/system_libraries/system_library.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavcodec/avcodec.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

extern "C" {

int av_find_best_stream(AVFormatContext * a0, enum AVMediaType a1, int a2, int a3, const AVCodec ** a4, int a5) {
  static const auto real = reinterpret_cast<decltype(&av_find_best_stream)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avformat, "av_find_best_stream"));
  return real(a0, a1, a2, a3, a4, a5);
}

const AVInputFormat * av_find_input_format(const char * a0) {
  static const auto real = reinterpret_cast<decltype(&av_find_input_format)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avformat, "av_find_input_format"));
  return real(a0);
}

int av_interleaved_write_frame(AVFormatContext * a0, AVPacket * a1) {
  static const auto real = reinterpret_cast<decltype(&av_interleaved_write_frame)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avformat, "av_interleaved_write_frame"));
  return real(a0, a1);
}

int av_read_frame(AVFormatContext * a0, AVPacket * a1) {
  static const auto real = reinterpret_cast<decltype(&av_read_frame)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avformat, "av_read_frame"));
  return real(a0, a1);
}

int av_write_frame(AVFormatContext * a0, AVPacket * a1) {
  static const auto real = reinterpret_cast<decltype(&av_write_frame)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avformat, "av_write_frame"));
  return real(a0, a1);
}

int av_write_trailer(AVFormatContext * a0) {
  static const auto real = reinterpret_cast<decltype(&av_write_trailer)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avformat, "av_write_trailer"));
  return real(a0);
}

AVFormatContext * avformat_alloc_context() {
  static const auto real = reinterpret_cast<decltype(&avformat_alloc_context)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avformat, "avformat_alloc_context"));
  return real();
}

int avformat_alloc_output_context2(AVFormatContext ** a0, const AVOutputFormat * a1, const char * a2, const char * a3) {
  static const auto real = reinterpret_cast<decltype(&avformat_alloc_output_context2)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avformat, "avformat_alloc_output_context2"));
  return real(a0, a1, a2, a3);
}

void avformat_close_input(AVFormatContext ** a0) {
  static const auto real = reinterpret_cast<decltype(&avformat_close_input)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avformat, "avformat_close_input"));
  return real(a0);
}

int avformat_find_stream_info(AVFormatContext * a0, AVDictionary ** a1) {
  static const auto real = reinterpret_cast<decltype(&avformat_find_stream_info)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avformat, "avformat_find_stream_info"));
  return real(a0, a1);
}

void avformat_free_context(AVFormatContext * a0) {
  static const auto real = reinterpret_cast<decltype(&avformat_free_context)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avformat, "avformat_free_context"));
  return real(a0);
}

int avformat_index_get_entries_count(const AVStream * a0) {
  static const auto real = reinterpret_cast<decltype(&avformat_index_get_entries_count)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avformat, "avformat_index_get_entries_count"));
  return real(a0);
}

const AVIndexEntry * avformat_index_get_entry(AVStream * a0, int a1) {
  static const auto real = reinterpret_cast<decltype(&avformat_index_get_entry)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avformat, "avformat_index_get_entry"));
  return real(a0, a1);
}

AVStream * avformat_new_stream(AVFormatContext * a0, const AVCodec * a1) {
  static const auto real = reinterpret_cast<decltype(&avformat_new_stream)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avformat, "avformat_new_stream"));
  return real(a0, a1);
}

int avformat_open_input(AVFormatContext ** a0, const char * a1, const AVInputFormat * a2, AVDictionary ** a3) {
  static const auto real = reinterpret_cast<decltype(&avformat_open_input)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avformat, "avformat_open_input"));
  return real(a0, a1, a2, a3);
}

int avformat_write_header(AVFormatContext * a0, AVDictionary ** a1) {
  static const auto real = reinterpret_cast<decltype(&avformat_write_header)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avformat, "avformat_write_header"));
  return real(a0, a1);
}

AVIOContext * avio_alloc_context(unsigned char * a0, int a1, int a2, void * a3, int (*a4) (void *, uint8_t *, int), int (*a5) (void *, uint8_t *, int), int64_t (*a6) (void *, int64_t, int)) {
  static const auto real = reinterpret_cast<decltype(&avio_alloc_context)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avformat, "avio_alloc_context"));
  return real(a0, a1, a2, a3, a4, a5, a6);
}

void avio_context_free(AVIOContext ** a0) {
  static const auto real = reinterpret_cast<decltype(&avio_context_free)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avformat, "avio_context_free"));
  return real(a0);
}

void avio_flush(AVIOContext * a0) {
  static const auto real = reinterpret_cast<decltype(&avio_flush)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avformat, "avio_flush"));
  return real(a0);
}

int av_new_packet(AVPacket * a0, int a1) {
  static const auto real = reinterpret_cast<decltype(&av_new_packet)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avcodec, "av_new_packet"));
  return real(a0, a1);
}

AVPacket * av_packet_alloc() {
  static const auto real = reinterpret_cast<decltype(&av_packet_alloc)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avcodec, "av_packet_alloc"));
  return real();
}

void av_packet_free(AVPacket ** a0) {
  static const auto real = reinterpret_cast<decltype(&av_packet_free)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avcodec, "av_packet_free"));
  return real(a0);
}

void av_packet_rescale_ts(AVPacket * a0, AVRational a1, AVRational a2) {
  static const auto real = reinterpret_cast<decltype(&av_packet_rescale_ts)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avcodec, "av_packet_rescale_ts"));
  return real(a0, a1, a2);
}

void av_packet_unref(AVPacket * a0) {
  static const auto real = reinterpret_cast<decltype(&av_packet_unref)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avcodec, "av_packet_unref"));
  return real(a0);
}

AVCodecContext * avcodec_alloc_context3(const AVCodec * a0) {
  static const auto real = reinterpret_cast<decltype(&avcodec_alloc_context3)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avcodec, "avcodec_alloc_context3"));
  return real(a0);
}

const AVCodec * avcodec_find_decoder(enum AVCodecID a0) {
  static const auto real = reinterpret_cast<decltype(&avcodec_find_decoder)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avcodec, "avcodec_find_decoder"));
  return real(a0);
}

const AVCodec * avcodec_find_encoder(enum AVCodecID a0) {
  static const auto real = reinterpret_cast<decltype(&avcodec_find_encoder)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avcodec, "avcodec_find_encoder"));
  return real(a0);
}

const AVCodec * avcodec_find_encoder_by_name(const char * a0) {
  static const auto real = reinterpret_cast<decltype(&avcodec_find_encoder_by_name)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avcodec, "avcodec_find_encoder_by_name"));
  return real(a0);
}

void avcodec_flush_buffers(AVCodecContext * a0) {
  static const auto real = reinterpret_cast<decltype(&avcodec_flush_buffers)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avcodec, "avcodec_flush_buffers"));
  return real(a0);
}

void avcodec_free_context(AVCodecContext ** a0) {
  static const auto real = reinterpret_cast<decltype(&avcodec_free_context)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avcodec, "avcodec_free_context"));
  return real(a0);
}

const char * avcodec_get_name(enum AVCodecID a0) {
  static const auto real = reinterpret_cast<decltype(&avcodec_get_name)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avcodec, "avcodec_get_name"));
  return real(a0);
}

int avcodec_open2(AVCodecContext * a0, const AVCodec * a1, AVDictionary ** a2) {
  static const auto real = reinterpret_cast<decltype(&avcodec_open2)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avcodec, "avcodec_open2"));
  return real(a0, a1, a2);
}

int avcodec_parameters_copy(AVCodecParameters * a0, const AVCodecParameters * a1) {
  static const auto real = reinterpret_cast<decltype(&avcodec_parameters_copy)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avcodec, "avcodec_parameters_copy"));
  return real(a0, a1);
}

int avcodec_parameters_from_context(AVCodecParameters * a0, const AVCodecContext * a1) {
  static const auto real = reinterpret_cast<decltype(&avcodec_parameters_from_context)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avcodec, "avcodec_parameters_from_context"));
  return real(a0, a1);
}

int avcodec_parameters_to_context(AVCodecContext * a0, const AVCodecParameters * a1) {
  static const auto real = reinterpret_cast<decltype(&avcodec_parameters_to_context)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avcodec, "avcodec_parameters_to_context"));
  return real(a0, a1);
}

int avcodec_receive_frame(AVCodecContext * a0, AVFrame * a1) {
  static const auto real = reinterpret_cast<decltype(&avcodec_receive_frame)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avcodec, "avcodec_receive_frame"));
  return real(a0, a1);
}

int avcodec_receive_packet(AVCodecContext * a0, AVPacket * a1) {
  static const auto real = reinterpret_cast<decltype(&avcodec_receive_packet)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avcodec, "avcodec_receive_packet"));
  return real(a0, a1);
}

int avcodec_send_frame(AVCodecContext * a0, const AVFrame * a1) {
  static const auto real = reinterpret_cast<decltype(&avcodec_send_frame)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avcodec, "avcodec_send_frame"));
  return real(a0, a1);
}

int avcodec_send_packet(AVCodecContext * a0, const AVPacket * a1) {
  static const auto real = reinterpret_cast<decltype(&avcodec_send_packet)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avcodec, "avcodec_send_packet"));
  return real(a0, a1);
}

int av_channel_layout_copy(AVChannelLayout * a0, const AVChannelLayout * a1) {
  static const auto real = reinterpret_cast<decltype(&av_channel_layout_copy)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avutil, "av_channel_layout_copy"));
  return real(a0, a1);
}

void av_channel_layout_default(AVChannelLayout * a0, int a1) {
  static const auto real = reinterpret_cast<decltype(&av_channel_layout_default)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avutil, "av_channel_layout_default"));
  return real(a0, a1);
}

void av_dict_free(AVDictionary ** a0) {
  static const auto real = reinterpret_cast<decltype(&av_dict_free)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avutil, "av_dict_free"));
  return real(a0);
}

int av_dict_set(AVDictionary ** a0, const char * a1, const char * a2, int a3) {
  static const auto real = reinterpret_cast<decltype(&av_dict_set)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avutil, "av_dict_set"));
  return real(a0, a1, a2, a3);
}

int av_dict_set_int(AVDictionary ** a0, const char * a1, int64_t a2, int a3) {
  static const auto real = reinterpret_cast<decltype(&av_dict_set_int)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avutil, "av_dict_set_int"));
  return real(a0, a1, a2, a3);
}

AVFrame * av_frame_alloc() {
  static const auto real = reinterpret_cast<decltype(&av_frame_alloc)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avutil, "av_frame_alloc"));
  return real();
}

void av_frame_free(AVFrame ** a0) {
  static const auto real = reinterpret_cast<decltype(&av_frame_free)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avutil, "av_frame_free"));
  return real(a0);
}

int av_frame_get_buffer(AVFrame * a0, int a1) {
  static const auto real = reinterpret_cast<decltype(&av_frame_get_buffer)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avutil, "av_frame_get_buffer"));
  return real(a0, a1);
}

int av_frame_make_writable(AVFrame * a0) {
  static const auto real = reinterpret_cast<decltype(&av_frame_make_writable)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avutil, "av_frame_make_writable"));
  return real(a0);
}

void av_frame_unref(AVFrame * a0) {
  static const auto real = reinterpret_cast<decltype(&av_frame_unref)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avutil, "av_frame_unref"));
  return real(a0);
}

void av_free(void * a0) {
  static const auto real = reinterpret_cast<decltype(&av_free)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avutil, "av_free"));
  return real(a0);
}

void av_freep(void * a0) {
  static const auto real = reinterpret_cast<decltype(&av_freep)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avutil, "av_freep"));
  return real(a0);
}

void av_log_set_level(int a0) {
  static const auto real = reinterpret_cast<decltype(&av_log_set_level)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avutil, "av_log_set_level"));
  return real(a0);
}

void * av_malloc(size_t a0) {
  static const auto real = reinterpret_cast<decltype(&av_malloc)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avutil, "av_malloc"));
  return real(a0);
}

void * av_mallocz(size_t a0) {
  static const auto real = reinterpret_cast<decltype(&av_mallocz)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avutil, "av_mallocz"));
  return real(a0);
}

int64_t av_rescale_q(int64_t a0, AVRational a1, AVRational a2) {
  static const auto real = reinterpret_cast<decltype(&av_rescale_q)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avutil, "av_rescale_q"));
  return real(a0, a1, a2);
}

char * av_strdup(const char * a0) {
  static const auto real = reinterpret_cast<decltype(&av_strdup)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avutil, "av_strdup"));
  return real(a0);
}

int av_strerror(int a0, char * a1, size_t a2) {
  static const auto real = reinterpret_cast<decltype(&av_strerror)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avutil, "av_strerror"));
  return real(a0, a1, a2);
}

int swr_alloc_set_opts2(struct SwrContext ** a0, AVChannelLayout * a1, enum AVSampleFormat a2, int a3, AVChannelLayout * a4, enum AVSampleFormat a5, int a6, int a7, void * a8) {
  static const auto real = reinterpret_cast<decltype(&swr_alloc_set_opts2)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Swresample, "swr_alloc_set_opts2"));
  return real(a0, a1, a2, a3, a4, a5, a6, a7, a8);
}

int swr_convert(struct SwrContext * a0, uint8_t ** a1, int a2, const uint8_t ** a3, int a4) {
  static const auto real = reinterpret_cast<decltype(&swr_convert)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Swresample, "swr_convert"));
  return real(a0, a1, a2, a3, a4);
}

void swr_free(struct SwrContext ** a0) {
  static const auto real = reinterpret_cast<decltype(&swr_free)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Swresample, "swr_free"));
  return real(a0);
}

int swr_init(struct SwrContext * a0) {
  static const auto real = reinterpret_cast<decltype(&swr_init)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Swresample, "swr_init"));
  return real(a0);
}

}  // extern "C"
