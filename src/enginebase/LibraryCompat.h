#pragma once
// The codec library's interface differs between the releases the program builds on
// (FFmpeg 5.1 to 9). The engine and the decoder ask through these few calls; this is the
// only place that tests the library's versions, so that no deprecated field is named on a
// release that deprecates it.

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

// avcodec_get_supported_config() came with the deprecation of AVCodec's lists.
#define WIZCONV_HAS_SUPPORTED_CONFIG (LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(61, 13, 100))
// AVFrame's interlacing fields became flags.
#define WIZCONV_HAS_FRAME_FLAG_INTERLACED (LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(58, 7, 100))
// The generic intra_dc_precision field gave way to the MPEG-2 encoder's own option of the
// same name (the library names that deprecation).
#ifdef FF_API_INTRA_DC_PRECISION
#define WIZCONV_HAS_PRIVATE_DC_PRECISION 1
#else
#define WIZCONV_HAS_PRIVATE_DC_PRECISION 0
#endif

// A stream's display matrix moved from the stream's side data into its codec parameters.
#define WIZCONV_HAS_CODED_SIDE_DATA (LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 30, 100))

namespace engine {

namespace compat_detail {
#if WIZCONV_HAS_SUPPORTED_CONFIG
template <typename T>
const T* SupportedList(const AVCodec* codec, AVCodecConfig config) {
  const void* list = nullptr;
  if (!codec || avcodec_get_supported_config(nullptr, codec, config, 0, &list, nullptr) < 0)
    return nullptr;
  return static_cast<const T*>(list);
}
#endif
}  // namespace compat_detail

// An encoder's supported values, each list ended by its usual terminator (NONE, 0, {0, 0},
// a layout of no channels); null when the encoder accepts any value or is null.
inline const AVPixelFormat* SupportedPixelFormats(const AVCodec* codec) {
#if WIZCONV_HAS_SUPPORTED_CONFIG
  return compat_detail::SupportedList<AVPixelFormat>(codec, AV_CODEC_CONFIG_PIX_FORMAT);
#else
  return codec ? codec->pix_fmts : nullptr;
#endif
}

inline const AVSampleFormat* SupportedSampleFormats(const AVCodec* codec) {
#if WIZCONV_HAS_SUPPORTED_CONFIG
  return compat_detail::SupportedList<AVSampleFormat>(codec, AV_CODEC_CONFIG_SAMPLE_FORMAT);
#else
  return codec ? codec->sample_fmts : nullptr;
#endif
}

inline const int* SupportedSampleRates(const AVCodec* codec) {
#if WIZCONV_HAS_SUPPORTED_CONFIG
  return compat_detail::SupportedList<int>(codec, AV_CODEC_CONFIG_SAMPLE_RATE);
#else
  return codec ? codec->supported_samplerates : nullptr;
#endif
}

inline const AVRational* SupportedFrameRates(const AVCodec* codec) {
#if WIZCONV_HAS_SUPPORTED_CONFIG
  return compat_detail::SupportedList<AVRational>(codec, AV_CODEC_CONFIG_FRAME_RATE);
#else
  return codec ? codec->supported_framerates : nullptr;
#endif
}

inline const AVChannelLayout* SupportedChannelLayouts(const AVCodec* codec) {
#if WIZCONV_HAS_SUPPORTED_CONFIG
  return compat_detail::SupportedList<AVChannelLayout>(codec, AV_CODEC_CONFIG_CHANNEL_LAYOUT);
#else
  return codec ? codec->ch_layouts : nullptr;
#endif
}

// A frame's interlacing: whether it holds two fields, and whether the top one comes first.
inline bool IsInterlaced(const AVFrame* frame) {
#if WIZCONV_HAS_FRAME_FLAG_INTERLACED
  return (frame->flags & AV_FRAME_FLAG_INTERLACED) != 0;
#else
  return frame->interlaced_frame != 0;
#endif
}

inline bool IsTopFieldFirst(const AVFrame* frame) {
#if WIZCONV_HAS_FRAME_FLAG_INTERLACED
  return (frame->flags & AV_FRAME_FLAG_TOP_FIELD_FIRST) != 0;
#else
  return frame->top_field_first != 0;
#endif
}

inline void SetInterlaced(AVFrame* frame, bool interlaced) {
#if WIZCONV_HAS_FRAME_FLAG_INTERLACED
  if (interlaced)
    frame->flags |= AV_FRAME_FLAG_INTERLACED;
  else
    frame->flags &= ~AV_FRAME_FLAG_INTERLACED;
#else
  frame->interlaced_frame = interlaced;
#endif
}

inline void SetTopFieldFirst(AVFrame* frame, bool topFirst) {
#if WIZCONV_HAS_FRAME_FLAG_INTERLACED
  if (topFirst)
    frame->flags |= AV_FRAME_FLAG_TOP_FIELD_FIRST;
  else
    frame->flags &= ~AV_FRAME_FLAG_TOP_FIELD_FIRST;
#else
  frame->top_field_first = topFirst;
#endif
}

// The precision of intra DC coefficients in bits above 8, which only MPEG-2 uses (other
// encoders ignore it, as they ignored the field).
inline void SetIntraDcPrecision(AVCodecContext* settings, int bitsAbove8) {
#if WIZCONV_HAS_PRIVATE_DC_PRECISION
  av_opt_set_int(settings, "intra_dc_precision", bitsAbove8, AV_OPT_SEARCH_CHILDREN);
#else
  settings->intra_dc_precision = bitsAbove8;
#endif
}

// The stream's display matrix (9 values, see libavutil/display.h), or null when it has none.
inline const int32_t* DisplayMatrixOf(const AVStream* stream) {
  if (!stream) return nullptr;
#if WIZCONV_HAS_CODED_SIDE_DATA
  const AVCodecParameters* parameters = stream->codecpar;
  const AVPacketSideData* side = av_packet_side_data_get(
      parameters->coded_side_data, parameters->nb_coded_side_data, AV_PKT_DATA_DISPLAYMATRIX);
  if (!side || side->size < 9 * sizeof(int32_t)) return nullptr;
  return reinterpret_cast<const int32_t*>(side->data);
#else
  size_t size = 0;
  const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!data || size < 9 * sizeof(int32_t)) return nullptr;
  return reinterpret_cast<const int32_t*>(data);
#endif
}

// Gives `to` the display matrix of `from` (nothing when it has none); false when out of memory.
inline bool CopyDisplayMatrix(const AVStream* from, AVStream* to) {
  const int32_t* matrix = DisplayMatrixOf(from);
  if (!matrix || !to) return true;
  constexpr size_t size = 9 * sizeof(int32_t);
#if WIZCONV_HAS_CODED_SIDE_DATA
  AVCodecParameters* parameters = to->codecpar;
  AVPacketSideData* side =
      av_packet_side_data_new(&parameters->coded_side_data, &parameters->nb_coded_side_data,
                              AV_PKT_DATA_DISPLAYMATRIX, size, 0);
  if (!side) return false;
  std::memcpy(side->data, matrix, size);
#else
  uint8_t* data = av_stream_new_side_data(to, AV_PKT_DATA_DISPLAYMATRIX, size);
  if (!data) return false;
  std::memcpy(data, matrix, size);
#endif
  return true;
}

}  // namespace engine
