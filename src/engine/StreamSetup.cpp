// Before the first packet moves: the stream tables, which input stream feeds each output
// stream, the output codec parameters (copied, or prepared for encoding within what the
// installed encoders accept), the opened codecs, metadata and chapters, and the headers.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#include "engine/TranscodeSteps.h"
#include "enginebase/ErrorText.h"
#include "enginebase/FFmpegException.h"
#include "enginebase/LibraryBinding.h"
#include "enginebase/LibraryCompat.h"
#include "enginebase/ReadWholeFile.h"
#include "log/FFLogger.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/avstring.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
}

namespace engine {

// Forwards to the default logger with the job as the message's source; the level arrives as an int
// and is cast to TLogLevel, so callers pass constants such as llWarning or llInfo.
void JobLog(const TCustomFFmpeg& job, int level, const std::string& text) {
  DefaultLogger().Log(&job, static_cast<TLogLevel>(level), text);
}

namespace {

// Every error path in this file ends here and throws FFmpegException; being [[noreturn]] lets
// callers skip a return after it.
[[noreturn]] void Fail(const std::string& text) { throw FFmpegException(text); }

// Linear search of the job's slots by AVStream pointer; it returns nullptr when no slot holds the
// stream, which BuildOutputStreams turns into a failure.
TOutputStreamSlot* SlotOf(TCustomFFmpeg& job, AVStream* stream) {
  for (auto& slot : job.OutputStreamSlots)
    if (slot.Stream == stream) return &slot;
  return nullptr;
}

std::string TypeName(AVMediaType type) { return MediaTypeName(type); }

// Prints the output file's layout through av_dump_format with is_output set to 1, naming it by the
// target's FinalName when the job knows a target for that context and by the context's own url
// otherwise; callers dump just before failing so the log shows the streams involved.
void DumpOutput(TCustomFFmpeg& job, int file) {
  const TOutputTarget* target = job.OutputTargetOf(job.Output.OutputFiles[file]);
  av_dump_format(job.Output.OutputFiles[file], file,
                 target ? target->FinalName.c_str() : job.Output.OutputFiles[file]->url, 1);
}

// ---- Encoder limits: what today's encoders refuse becomes the nearest they accept ----

// The full-range twin of a limited-range YUV format, for the JPEG encoders.
AVPixelFormat FullRange(AVPixelFormat format) {
  switch (format) {
    case AV_PIX_FMT_YUV420P:
      return AV_PIX_FMT_YUVJ420P;
    case AV_PIX_FMT_YUV422P:
      return AV_PIX_FMT_YUVJ422P;
    case AV_PIX_FMT_YUV444P:
      return AV_PIX_FMT_YUVJ444P;
    default:
      // Any other format, including one that is already full-range, comes back unchanged, so
      // callers compare the result with the input to learn whether a twin exists.
      return format;
  }
}

// Leaves the context alone when the encoder lists no pixel formats or none is set yet. It swaps in
// the JPEG full-range twin first, then keeps the format if the encoder lists it, and otherwise
// lets avcodec_find_best_pix_fmt_of_list pick the nearest. Example: yuv420p for MJPEG at normal
// strictness becomes yuvj420p, which the list check then accepts.
void FitVideoEncoder(TCustomFFmpeg& job, AVCodecContext* enc, const AVCodec* codec) {
  const AVPixelFormat* formats = SupportedPixelFormats(codec);
  if (!formats || enc->pix_fmt == AV_PIX_FMT_NONE) return;
  // Motion JPEG lists the limited-range formats but refuses them at standard strictness.
  if ((codec->id == AV_CODEC_ID_MJPEG || codec->id == AV_CODEC_ID_LJPEG) &&
      enc->strict_std_compliance > FF_COMPLIANCE_UNOFFICIAL && FullRange(enc->pix_fmt) != enc->pix_fmt) {
    const AVPixelFormat full = FullRange(enc->pix_fmt);
    JobLog(job, llWarning,
           FormatText("Incompatible pixel format '%s' for codec '%s', auto-selecting format '%s'",
                      av_get_pix_fmt_name(enc->pix_fmt), codec->name, av_get_pix_fmt_name(full)));
    enc->pix_fmt = full;
  }
  // This check runs after the JPEG swap, so a full-range twin that the encoder lists ends the
  // function here without a second warning.
  for (const AVPixelFormat* p = formats; *p != AV_PIX_FMT_NONE; ++p)
    if (*p == enc->pix_fmt) return;
  // Alpha is not asked for (0) and the loss report is not wanted (nullptr).
  const AVPixelFormat chosen = avcodec_find_best_pix_fmt_of_list(formats, enc->pix_fmt, 0, nullptr);
  JobLog(job, llWarning,
         FormatText("Incompatible pixel format '%s' for codec '%s', auto-selecting format '%s'",
                    av_get_pix_fmt_name(enc->pix_fmt), codec->name, av_get_pix_fmt_name(chosen)));
  enc->pix_fmt = chosen;
}

// Fits sample format, sample rate, channel count and the MP2 bit-rate ceiling in that order, then
// sets the time base from the final rate. With no codec it returns at once, leaving even the time
// base untouched.
void FitAudioEncoder(TCustomFFmpeg& job, AVCodecContext* enc, const AVCodec* codec) {
  if (!codec) return;
  if (const AVSampleFormat* formats = SupportedSampleFormats(codec)) {
    bool supported = false;
    for (const AVSampleFormat* f = formats; *f != AV_SAMPLE_FMT_NONE; ++f)
      supported = supported || *f == enc->sample_fmt;
    if (!supported) {
      // Prefer the same sample type in the other layout (planar / packed), then the first.
      AVSampleFormat chosen = formats[0];
      // The planar twin and the packed twin of the wanted format; the loop keeps overwriting, so
      // the last listed match wins and formats[0] stays only when neither is listed. Example: s16
      // wanted, encoder lists fltp and s16p: the planar twin s16p is chosen.
      const AVSampleFormat alt = av_get_alt_sample_fmt(enc->sample_fmt, 1);
      const AVSampleFormat packed = av_get_packed_sample_fmt(enc->sample_fmt);
      for (const AVSampleFormat* f = formats; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == alt || *f == packed) chosen = *f;
      // A format that was never set gets the chosen one silently; only a real mismatch is logged.
      if (enc->sample_fmt != AV_SAMPLE_FMT_NONE)
        JobLog(job, llWarning,
               FormatText("Sample format %s not supported by %s, using %s",
                          av_get_sample_fmt_name(enc->sample_fmt), codec->name,
                          av_get_sample_fmt_name(chosen)));
      enc->sample_fmt = chosen;
    }
  }
  // The rate list ends at 0. Only a strictly smaller distance replaces best, so ties keep the
  // earlier entry. Example: 22050 wanted against 48000, 44100, 32000 gives distances 25950, 22050,
  // 9950, so 32000 is used.
  if (const int* rates = SupportedSampleRates(codec)) {
    int best = rates[0];
    bool exact = false;
    for (const int* r = rates; *r; ++r) {
      if (*r == enc->sample_rate) exact = true;
      if (std::abs(*r - enc->sample_rate) < std::abs(best - enc->sample_rate)) best = *r;
    }
    if (!exact) {
      JobLog(job, llWarning,
             FormatText("Sample rate %d not supported by %s, using %d", enc->sample_rate,
                        codec->name, best));
      enc->sample_rate = best;
    }
  }
  // The layout list ends at an entry with zero channels, and only channel counts are compared: an
  // exact count keeps the current layout as it is, otherwise the nearest count (earlier on ties)
  // gets that count's default layout.
  if (const AVChannelLayout* layouts = SupportedChannelLayouts(codec)) {
    const int wanted = enc->ch_layout.nb_channels;
    int best = layouts[0].nb_channels;
    bool exact = false;
    for (const AVChannelLayout* l = layouts; l->nb_channels; ++l) {
      if (l->nb_channels == wanted) exact = true;
      if (std::abs(l->nb_channels - wanted) < std::abs(best - wanted)) best = l->nb_channels;
    }
    if (!exact) {
      JobLog(job, llWarning,
             FormatText("%d channels not supported by %s, using %d", wanted, codec->name, best));
      av_channel_layout_uninit(&enc->ch_layout);
      av_channel_layout_default(&enc->ch_layout, best);
    }
  } else if (enc->ch_layout.order != AV_CHANNEL_ORDER_NATIVE && enc->ch_layout.nb_channels > 0) {
    const int channels = enc->ch_layout.nb_channels;
    av_channel_layout_uninit(&enc->ch_layout);
    av_channel_layout_default(&enc->ch_layout, channels);
  }
  // MPEG audio layer II tops out at 384 kbit/s (160 kbit/s at the half rates).
  if (codec->id == AV_CODEC_ID_MP2) {
    // Example: 22050 Hz asked at 256000 bit/s is capped at 160000; 44100 Hz at 448000 is capped at
    // 384000.
    const int64_t highest = enc->sample_rate >= 32000 ? 384000 : 160000;
    if (enc->bit_rate > highest) {
      JobLog(job, llWarning,
             FormatText("Bit rate %lld not supported by %s, using %lld",
                        static_cast<long long>(enc->bit_rate), codec->name,
                        static_cast<long long>(highest)));
      enc->bit_rate = highest;
    }
  }
  // One tick per sample, so 44100 Hz gives 1/44100; this uses the rate after fitting.
  enc->time_base = AVRational{1, enc->sample_rate};
}

// A container whose default encoder is not installed takes the first installed encoder of
// that kind the container accepts.
const AVCodec* SubstituteEncoder(TCustomFFmpeg& job, const AVOutputFormat* format,
                                 AVMediaType type, AVCodecID missing) {
  // Walks the registered codecs in the library's own order and returns the first non-experimental
  // encoder of the wanted type that avformat_query_codec reports as storable (1) at normal
  // compliance; the warning is logged only when a substitute is found, and nullptr means none
  // qualifies.
  void* iterator = nullptr;
  while (const AVCodec* codec = av_codec_iterate(&iterator)) {
    if (!av_codec_is_encoder(codec) || codec->type != type) continue;
    if (codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL) continue;
    if (avformat_query_codec(format, codec->id, FF_COMPLIANCE_NORMAL) != 1) continue;
    JobLog(job, llWarning,
           FormatText("No encoder for %s is installed, using %s", avcodec_get_name(missing),
                      codec->name));
    return codec;
  }
  return nullptr;
}

// Builds buffer source, then an optional scale, then the user's filter text, then a format filter,
// then the buffer sink. The source is described by the upright size, the source pixel format, a
// 1/AV_TIME_BASE time base and the sample aspect ratio; the format filter pins the encoder's pixel
// format. After configuration the encoder takes its size from the sink, so user filters that
// resize decide the coded size.
void BuildFilterGraph(TCustomFFmpeg& job, TOutputStream& ost, TInputStream& ist) {
  AVCodecContext* enc = ost.Encoder;
  const AVCodecParameters* source = ist.Stream->codecpar;
  FilterGraphPtr graph(avfilter_graph_alloc());
  if (!graph) Fail("Out of memory");
  // Stores the library's error text in job.LastError before throwing; PrepareEncoding reads that
  // text to build its own message.
  auto check = [&](int code) {
    if (code < 0) {
      char text[256];
      av_strerror(code, text, sizeof text);
      job.LastError = text;
      throw FFmpegException(job.LastError);
    }
  };
  // A zero numerator means the aspect is unknown and is described to the buffer as square pixels.
  const AVRational sar = source->sample_aspect_ratio.num ? source->sample_aspect_ratio
                                                         : AVRational{1, 1};
  const std::string sourceArgs =
      FormatText("video_size=%dx%d:pix_fmt=%d:time_base=1/%d:pixel_aspect=%d/%d", ist.UprightWidth,
                 ist.UprightHeight, source->format, AV_TIME_BASE, sar.num, sar.den);
  AVFilterContext* src = nullptr;
  AVFilterContext* sink = nullptr;
  check(avfilter_graph_create_filter(&src, avfilter_get_by_name("buffer"), "src",
                                     sourceArgs.c_str(), nullptr, graph.get()));
  check(avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr,
                                     nullptr, graph.get()));
  // The encoder's pixel format is asked of a format filter before the sink: the sink's own
  // list option differs between the library's releases.
  AVFilterContext* format = nullptr;
  const std::string formatArgs = FormatText("pix_fmts=%s", av_get_pix_fmt_name(enc->pix_fmt));
  check(avfilter_graph_create_filter(&format, avfilter_get_by_name("format"), "format",
                                     formatArgs.c_str(), nullptr, graph.get()));
  // The format filter is wired to the sink first; the parsed user chain is later attached in front
  // of the format filter.
  check(avfilter_link(format, 0, sink, 0));
  AVFilterContext* last = src;
  // A scale filter is inserted only when the upright source size differs from the encoder's size,
  // with the job's scaler flags written in hex; its output then feeds the user chain.
  if (ist.UprightWidth != enc->width || ist.UprightHeight != enc->height) {
    AVFilterContext* scale = nullptr;
    check(avfilter_graph_create_filter(
        &scale, avfilter_get_by_name("scale"), "scale",
        FormatText("%d:%d:flags=0x%X", enc->width, enc->height, job.Video.ScalerFlags).c_str(),
        nullptr, graph.get()));
    check(avfilter_link(last, 0, scale, 0));
    last = scale;
  }
  // scale_sws_opts gives the same scaler flags to scale filters the graph inserts on its own
  // during format negotiation; the return value is not checked.
  av_opt_set(graph.get(), "scale_sws_opts", FormatText("flags=0x%X", job.Video.ScalerFlags).c_str(),
             0);
  // For avfilter_graph_parse_ptr, the open output of the last built filter is labelled "in" and
  // the format filter's open input "out", so the user's text connects between them.
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  // Holds references so it frees whatever the parser leaves in both lists on every exit, including
  // the throws from check and Fail.
  struct InOutFree {
    AVFilterInOut*& a;
    AVFilterInOut*& b;
    ~InOutFree() {
      avfilter_inout_free(&a);
      avfilter_inout_free(&b);
    }
  } freeInOut{outputs, inputs};
  if (!outputs || !inputs) Fail("Out of memory");
  outputs->name = av_strdup("in");
  outputs->filter_ctx = last;
  outputs->pad_idx = 0;
  inputs->name = av_strdup("out");
  inputs->filter_ctx = format;
  inputs->pad_idx = 0;
  check(avfilter_graph_parse_ptr(graph.get(), job.Video.VideoFilters.c_str(), &inputs, &outputs,
                                 nullptr));
  // Configuration negotiates formats and sizes; only after it are the sink's width and height
  // known.
  check(avfilter_graph_config(graph.get(), nullptr));
  enc->width = av_buffersink_get_w(sink);
  enc->height = av_buffersink_get_h(sink);
  // Ownership moves to the input stream only after every step succeeded; on a throw FilterGraphPtr
  // frees the half-built graph and the stream keeps none.
  ist.FilterGraph = std::move(graph);
  ist.FilterSource = src;
  ist.FilterSink = sink;
}

// Acts only when the encoder flags ask for pass 1 or pass 2. The log name is the prefix (default
// ffmpeg2pass), a dash, the output's global index and .log, for example ffmpeg2pass-3.log. Pass 1
// opens it for writing; otherwise pass 2 reads it whole into the encoder's stats_in. When both
// flags are set the pass-1 branch wins.
void SetUpTwoPass(TCustomFFmpeg& job, TOutputStream& ost) {
  AVCodecContext* enc = ost.Encoder;
  if (!(enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2))) return;
  std::string name = (job.Video.PassLogFilePrefix.empty() ? std::string("ffmpeg2pass")
                                                          : job.Video.PassLogFilePrefix) +
                     "-" + std::to_string(ost.Global) + ".log";
  // Names longer than 1023 characters are cut to 1023.
  if (name.size() > 1023) name.resize(1023);
  ost.PassLogName = name;
  if (enc->flags & AV_CODEC_FLAG_PASS1) {
    ost.PassLogFile.reset(std::fopen(name.c_str(), "wb"));
    if (!ost.PassLogFile) Fail(FormatText("无法写入日志文件%s传递-1编码", name.c_str()));
  } else {
    LibraryBuffer buffer;
    size_t size = 0;
    // ReadWholeFile reports failure with a negative code; -12 gets the buffer-allocation message
    // and every other negative code the read message.
    const int code = ReadWholeFile(name, buffer, size);
    if (code == -12)
      Fail(FormatText("无法分配文件缓冲区：错误读取日志文件\"%s\" pass-2编码", name.c_str()));
    if (code < 0)
      Fail(FormatText("无法读取文件：错误读取日志文件\"%s\" pass-2编码", name.c_str()));
    // The codec context keeps the text until the run ends; the run frees it then.
    char* text = static_cast<char*>(av_malloc(size + 1));
    if (!text) Fail(FormatText("无法分配文件缓冲区：错误读取日志文件\"%s\" pass-2编码", name.c_str()));
    // The copy gets a terminating zero so the encoder can treat stats_in as a C string.
    std::memcpy(text, buffer.get(), size);
    text[size] = 0;
    // Any earlier stats_in is released before the new text takes its place.
    av_freep(&enc->stats_in);
    enc->stats_in = text;
  }
}

// "t1,t2,..." (times) into the encoder's time base, sorted.
std::vector<int64_t> ParseForcedKeyFrames(const std::string& text, AVRational timeBase) {
  // Items are split on commas and each is parsed as a duration in microseconds, then rescaled with
  // rounding to nearest. Example: "1,2.5" with time base 1/25 gives 1000000 and 2500000
  // microseconds, hence 25 and 63 (62.5 rounds up). A trailing comma ends the loop without an
  // empty item.
  std::vector<int64_t> times;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find(',', begin);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(begin, end - begin);
    int64_t us = 0;
    if (av_parse_time(&us, item.c_str(), 1) < 0)
      Fail(FormatText("Invalid time duration: %s", item.c_str()));
    times.push_back(av_rescale_q(us, AV_TIME_BASE_Q, timeBase));
    begin = end + 1;
  }
  std::sort(times.begin(), times.end());
  return times;
}

// Copies the input's codec parameters to the output stream, then settles the codec tag and time
// base and rejects options that need decoded frames, per media type.
void CopyParameters(TCustomFFmpeg& job, TOutputStream& ost, TInputStream& ist) {
  const AVCodecParameters* in = ist.Stream->codecpar;
  AVCodecParameters* out = ost.Stream->codecpar;
  if (in->extradata_size > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
    Fail("icodec.extradata_size is invalid (too large)");
  // A tag set on the output before the copy survives the overwrite by avcodec_parameters_copy.
  const uint32_t keptTag = out->codec_tag;
  if (avcodec_parameters_copy(out, in) < 0) Fail("av_mallocz fail");
  const AVOutputFormat* format = job.Output.OutputFiles[ost.FileIndex]->oformat;
  out->codec_tag = 0;
  if (keptTag) {
    out->codec_tag = keptTag;
  } else if (!format->codec_tag || av_codec_get_id(format->codec_tag, in->codec_tag) == in->codec_id ||
             av_codec_get_tag(format->codec_tag, in->codec_id) <= 0) {
    out->codec_tag = in->codec_tag;
  }
  // Time base: the codec's frame duration when the stream's is finer than a millisecond.
  AVRational timeBase = ist.Stream->time_base;
  const AVRational frameRate = ist.Stream->avg_frame_rate.num ? ist.Stream->avg_frame_rate
                                                              : ist.Stream->r_frame_rate;
  // Unless CopyTb is set, a video stream whose time base is finer than 1 ms and finer than one
  // frame takes the frame duration. Example: 1/90000 at 25 fps becomes 1/25; a 1/1000 base is kept
  // because it is not below 1/1000.
  if (!job.Timing.CopyTb && in->codec_type == AVMEDIA_TYPE_VIDEO && frameRate.num > 0 &&
      frameRate.den > 0 && av_q2d(av_inv_q(frameRate)) > av_q2d(timeBase) &&
      av_q2d(timeBase) < 1.0 / 1000)
    timeBase = av_inv_q(frameRate);
  ost.Stream->time_base = timeBase;
  switch (in->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
      // Any volume other than 256 needs decoded samples, and so does an audio hook, so both fail
      // with stream copy.
      if (job.Audio.AudioVolume != 256)
        Fail("-acodec copy and -vol are incompatible (frames are not decoded)");
      if (job.AudioHookLink)
        Fail("-acodec copy and AudioHook are incompatible (frames are not decoded)");
      // block_align is cleared for MP3 only when it is 1, and always for AC3.
      if (out->block_align == 1 && out->codec_id == AV_CODEC_ID_MP3) out->block_align = 0;
      if (out->codec_id == AV_CODEC_ID_AC3) out->block_align = 0;
      break;
    case AVMEDIA_TYPE_VIDEO:
      // A cover picture is not among the frames that hooks and previews see.
      if (ost.Cover) break;
      if (job.VideoInputHookLink || job.VideoOutputHookLink)
        Fail("-vcodec copy and VideoHook are incompatible (frames are not decoded)");
      if (job.Video.UsingVhook || job.Video.FrameHookList.Count() > 0)
        Fail("-vcodec copy and -vhook are incompatible (frames are not decoded)");
      if (job.PreviewFlags != 0)
        Fail("-vcodec copy and PostHooks are incompatible (frames are not decoded)");
      ost.Stream->avg_frame_rate = ist.Stream->avg_frame_rate;
      ost.Stream->r_frame_rate = ist.Stream->r_frame_rate;
      if (ist.Stream->sample_aspect_ratio.num)
        ost.Stream->sample_aspect_ratio = ist.Stream->sample_aspect_ratio;
      // Copied pictures are shown as their source's are.
      if (!DisplayMatrixOf(ost.Stream) && !CopyDisplayMatrix(ist.Stream, ost.Stream))
        Fail("Out of memory");
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      break;
    default:
      Fail("invalid codec_type of output stream");
  }
}

// A fixed size made for landscape pictures (a preset's 640x480) would squeeze a picture that
// stands upright after a quarter turn into a landscape frame: it takes the size turned too,
// so the picture keeps its shape. A size of the picture's own orientation stays.
void FitTurnedPicture(TCustomFFmpeg& job, AVCodecContext* enc, const TInputStream& ist) {
  // Nothing changes unless the turn swaps the sides, the job has not asked for a fixed frame
  // shape, and both encoder dimensions are positive.
  if (!ist.Turner.Turn().SwapsSides() || job.Video.FixedFrameShape || enc->width <= 0 ||
      enc->height <= 0)
    return;
  // Also left alone when the encoder size already has the upright picture's orientation or either
  // size is square.
  if ((enc->width > enc->height) == (ist.UprightWidth > ist.UprightHeight) ||
      enc->width == enc->height || ist.UprightWidth == ist.UprightHeight)
    return;
  JobLog(job, llInfo,
         FormatText("The picture stands upright: size %dx%d becomes %dx%d", enc->width,
                    enc->height, enc->height, enc->width));
  std::swap(enc->width, enc->height);
  // The pixels' shape makes the frame show the upright picture's own shape.
  AVRational coded = ist.Stream->sample_aspect_ratio.num ? ist.Stream->sample_aspect_ratio
                                                         : ist.Stream->codecpar->sample_aspect_ratio;
  if (coded.num <= 0 || coded.den <= 0) coded = AVRational{1, 1};
  // shown is the upright width over height divided by the coded sample aspect; the new sample
  // aspect makes the swapped frame display that shape. Example: upright 1080x1920 with square
  // pixels and 640x480 swapped to 480x640: shown 0.5625, aspect 0.5625*640/480 = 3/4, so
  // 480*0.75/640 = 0.5625.
  const double shown = static_cast<double>(ist.UprightWidth) / ist.UprightHeight / av_q2d(coded);
  enc->sample_aspect_ratio = av_d2q(shown * enc->height / enc->width, 255);
}

// Resolves the encoder, fills unset settings from the source, fits them to the encoder, decides on
// resampling or scaling, builds the filter graph or scaler, parses forced key frames and sets up
// two-pass logs, marking both decoding and encoding as needed.
void PrepareEncoding(TCustomFFmpeg& job, TOutputStream& ost, TInputStream& ist,
                     TOutputStreamSlot& slot) {
  AVCodecContext* enc = ost.Encoder;
  const AVCodecParameters* source = ist.Stream->codecpar;
  const AVOutputFormat* format = job.Output.OutputFiles[ost.FileIndex]->oformat;
  // A substitute is looked for only for audio and video when no encoder is installed for the id;
  // its id then replaces codec_id. If none qualifies EncoderChoice stays null and OpenEncoder
  // fails later.
  if (!ost.EncoderChoice && enc->codec_id != AV_CODEC_ID_NONE) {
    ost.EncoderChoice = avcodec_find_encoder(enc->codec_id);
    if (!ost.EncoderChoice &&
        (enc->codec_type == AVMEDIA_TYPE_AUDIO || enc->codec_type == AVMEDIA_TYPE_VIDEO)) {
      ost.EncoderChoice = SubstituteEncoder(job, format, enc->codec_type, enc->codec_id);
      if (ost.EncoderChoice) enc->codec_id = ost.EncoderChoice->id;
    }
  }
  switch (enc->codec_type) {
    case AVMEDIA_TYPE_AUDIO: {
      // Settings left unset (zero, negative or NONE) take the source's values before fitting.
      if (enc->sample_rate <= 0) enc->sample_rate = source->sample_rate;
      if (enc->ch_layout.nb_channels <= 0)
        av_channel_layout_copy(&enc->ch_layout, &source->ch_layout);
      if (enc->sample_fmt == AV_SAMPLE_FMT_NONE)
        enc->sample_fmt = static_cast<AVSampleFormat>(source->format);
      FitAudioEncoder(job, enc, ost.EncoderChoice);
      // Only a rate change or an AudioSyncMethod above 1 sets Resample; the Resample* fields
      // record the source's format, channels and rate.
      ost.Resample = source->sample_rate != enc->sample_rate || job.Audio.AudioSyncMethod > 1;
      ost.ResampleSampleFormat = source->format;
      ost.ResampleChannels = source->ch_layout.nb_channels;
      ost.ResampleSampleRate = source->sample_rate;
      ist.DecodingNeeded = true;
      ost.EncodingNeeded = true;
      break;
    }
    case AVMEDIA_TYPE_VIDEO: {
      // An unset size takes the upright source size; FitTurnedPicture may then swap a size the
      // user set.
      if (enc->width <= 0 || enc->height <= 0) {
        enc->width = ist.UprightWidth;
        enc->height = ist.UprightHeight;
      }
      FitTurnedPicture(job, enc, ist);
      if (enc->pix_fmt == AV_PIX_FMT_NONE)
        enc->pix_fmt = static_cast<AVPixelFormat>(source->format);
      FitVideoEncoder(job, enc, ost.EncoderChoice);
      // FitVideoEncoder leaves a NONE format untouched, so a source with unknown pixel format
      // fails here.
      if (enc->pix_fmt == AV_PIX_FMT_NONE) Fail("视频的像素格式未知，流不能被编码");
      // Conversion is needed when the size or pixel format differs; the source's raw bit depth,
      // copied in BuildOutputStreams, is then cleared because it no longer describes the pictures.
      ost.VideoResample = ist.UprightWidth != enc->width || ist.UprightHeight != enc->height ||
                          source->format != enc->pix_fmt;
      if (ost.VideoResample) enc->bits_per_raw_sample = 0;
      // Without filter text a temporary frame and a swscale context do the conversion; with filter
      // text the graph does it and no scaler is made here.
      if (ost.VideoResample && job.Video.VideoFilters.empty()) {
        ost.Scaled.reset(av_frame_alloc());
        if (!ost.Scaled) Fail("不能分配临时图片，检查 pix fmt");
        ost.Scaled->format = enc->pix_fmt;
        ost.Scaled->width = enc->width;
        ost.Scaled->height = enc->height;
        if (av_frame_get_buffer(ost.Scaled.get(), 0) < 0) Fail("不能分配临时图片，检查 pix fmt");
        // An sws_flags value in the job's scaler options overrides ScalerFlags and is written back
        // to the job, so later scalers use it too.
        int64_t flags = job.Video.ScalerFlags;
        if (job.ScalerOptions()) av_opt_get_int(job.ScalerOptions(), "sws_flags", 0, &flags);
        job.Video.ScalerFlags = static_cast<int>(flags);
        ost.Scaler.reset(sws_getContext(ist.UprightWidth, ist.UprightHeight,
                                        static_cast<AVPixelFormat>(source->format), enc->width,
                                        enc->height, enc->pix_fmt, job.Video.ScalerFlags, nullptr,
                                        nullptr, nullptr));
        if (!ost.Scaler) Fail("不能得到重采样环境");
      }
      ost.ResampleWidth = ist.UprightWidth;
      ost.ResampleHeight = ist.UprightHeight;
      ost.ResamplePixelFormat = source->format;
      ist.DecodingNeeded = true;
      ost.EncodingNeeded = true;
      // Cleared so the handler below can tell whether check recorded library text; a Fail inside
      // BuildFilterGraph leaves it empty.
      job.LastError.clear();
      if (!job.Video.VideoFilters.empty()) {
        try {
          BuildFilterGraph(job, ost, ist);
        } catch (const FFmpegException&) {
          Fail(job.LastError.empty() ? std::string("错误打开过滤器！")
                                     : "错误打开过滤器:" + job.LastError);
        }
      }
      // The times are converted with the encoder's time base as it stands now, before the encoder
      // is opened.
      if (!slot.ForcedKeyFrames.empty())
        ost.ForcedKeyFrames = ParseForcedKeyFrames(slot.ForcedKeyFrames, enc->time_base);
      break;
    }
    case AVMEDIA_TYPE_SUBTITLE:
      ist.DecodingNeeded = true;
      ost.EncodingNeeded = true;
      break;
    default:
      Fail("无效的codec_type输出流");
  }
  // Runs for every media type, after the type-specific setup; it does nothing unless a pass flag
  // is set.
  SetUpTwoPass(job, ost);
}

}  // namespace

const AVCodecParameters* OutputParameters(const TOutputStream& ost) {
  return ost.Stream->codecpar;
}

// An encoded stream reports its encoder's type; a copied stream, which has no encoder, reports its
// parameters' type.
AVMediaType OutputType(const TOutputStream& ost) {
  return ost.Encoder ? ost.Encoder->codec_type : ost.Stream->codecpar->codec_type;
}

// Builds one TInputStream per stream, file by file, recording each file's first global index and
// stream count, so a stream's global index is FirstStream plus its own index. Example: files with
// 2 and 3 streams get FirstStream 0 and 2, and stream 1 of the second file is global 3.
void BuildInputStreams(TCustomFFmpeg& job) {
  TTranscodeState& run = *job.Run;
  int first = 0;
  for (int f = 0; f < job.InputFileCount(); ++f) {
    AVFormatContext* input = job.Inputs.InputFiles[f].get();
    TInputFileState file;
    file.FirstStream = first;
    file.StreamCount = static_cast<int>(input->nb_streams);
    run.Files.push_back(file);
    for (unsigned s = 0; s < input->nb_streams; ++s) {
      TInputStream ist;
      ist.FileIndex = f;
      ist.Index = static_cast<int>(s);
      ist.Stream = input->streams[s];
      const size_t global = static_cast<size_t>(first) + s;
      // A decoder chosen per input stream is found by global index; an index past the list means
      // the default decoder.
      ist.DecoderChoice = global < job.InputDecoders.size() ? job.InputDecoders[global] : nullptr;
      ist.UprightWidth = ist.Stream->codecpar->width;
      ist.UprightHeight = ist.Stream->codecpar->height;
      // With auto-rotate on, a video stream records its turn and UprightSize adjusts the width and
      // height pair to match it.
      if (job.Video.AutoRotate && ist.Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        ist.Turner.SetTurn(TurnOfStream(ist.Stream));
        UprightSize(ist.Turner.Turn(), ist.UprightWidth, ist.UprightHeight);
      }
      if (job.Timing.RateEmulation) ist.Start = av_gettime_relative();
      run.Inputs.push_back(std::move(ist));
    }
    first += file.StreamCount;
  }
}

// Checks the output files and the stream maps, then creates one TOutputStream per output stream in
// global order with its source input, then prepares each: later join segments borrow from the
// first segment, the rest are copied or set up for encoding, and the largest video buffer size is
// tracked.
void BuildOutputStreams(TCustomFFmpeg& job) {
  TTranscodeState& run = *job.Run;
  int total = 0;
  for (int f = 0; f < job.OutputFileCount(); ++f) {
    AVFormatContext* output = job.Output.OutputFiles[f];
    // A file with no streams fails unless its format declares AVFMT_NOSTREAMS.
    if (output->nb_streams == 0 && !(output->oformat->flags & AVFMT_NOSTREAMS)) {
      DumpOutput(job, f);
      Fail(FormatText("输出文件#%d不包含任何流", f));
    }
    total += static_cast<int>(output->nb_streams);
  }
  run.SegmentSize =
      job.OutputFileCount() > 0 ? static_cast<int>(job.Output.OutputFiles[0]->nb_streams) : 0;

  // Explicit maps need one entry per output stream, in global order; each entry's input stream and
  // sync stream must exist in the input tables.
  if (!job.Mapping.StreamMaps.empty()) {
    if (static_cast<int>(job.Mapping.StreamMaps.size()) != total)
      Fail("流映射数量必须匹配输出流的数量");
    for (const TStreamMap& map : job.Mapping.StreamMaps) {
      if (map.FileIndex < 0 || map.FileIndex >= job.InputFileCount() || map.StreamIndex < 0 ||
          map.StreamIndex >= run.Files[map.FileIndex].StreamCount)
        Fail(FormatText("无法找到输入流 #%d.%d", map.FileIndex, map.StreamIndex));
      if (map.SyncFileIndex < 0 || map.SyncFileIndex >= job.InputFileCount() ||
          map.SyncStreamIndex < 0 || map.SyncStreamIndex >= run.Files[map.SyncFileIndex].StreamCount)
        Fail(FormatText("找不到同步流 #%d.%d", map.SyncFileIndex, map.SyncStreamIndex));
    }
  }

  int global = 0;
  for (int f = 0; f < job.OutputFileCount(); ++f) {
    AVFormatContext* output = job.Output.OutputFiles[f];
    for (unsigned s = 0; s < output->nb_streams; ++s, ++global) {
      TOutputStreamSlot* slot = SlotOf(job, output->streams[s]);
      if (!slot) Fail("av_mallocz fail");
      TOutputStream ost;
      ost.FileIndex = f;
      ost.Index = static_cast<int>(s);
      ost.Global = global;
      ost.Stream = output->streams[s];
      // In join mode every file after the first is a segment that feeds the first file's streams.
      ost.Shared = job.Output.JoinMode && f > 0;
      ost.StreamCopy = slot->StreamCopy;
      ost.EncoderChoice = slot->Encoder;
      ost.Cover = slot->Cover;
      // Stream copy leaves Encoder null, but the slot's Settings still supply the media type.
      if (!slot->StreamCopy) ost.Encoder = slot->Settings.get();
      const AVMediaType type = slot->Settings->codec_type;
      int source = -1;
      if (!job.Mapping.StreamMaps.empty()) {
        const TStreamMap& map = job.Mapping.StreamMaps[global];
        source = run.Files[map.FileIndex].FirstStream + map.StreamIndex;
        const AVMediaType inType = run.Inputs[source].Stream->codecpar->codec_type;
        if (inType != type) {
          DumpOutput(job, f);
          Fail(FormatText("映射的编解码器类型不匹配 #%d.%d (%s) -> #%d.%d (%s)", map.FileIndex,
                          map.StreamIndex, TypeName(inType).c_str(), f, static_cast<int>(s),
                          TypeName(type).c_str()));
        }
        ost.SyncStream = run.Files[map.SyncFileIndex].FirstStream + map.SyncStreamIndex;
      } else {
        // Automatic choice among unclaimed inputs (Discard still set; claiming clears it) not
        // wholly discarded, of the same type and cover status, in the same file when joining and
        // in the chosen program if any. The largest declared frame count wins, negatives count as
        // 0, and ties keep the earlier stream, so the first candidate wins when all declare 0.
        int bestFrames = -1;
        for (size_t i = 0; i < run.Inputs.size(); ++i) {
          const TInputStream& ist = run.Inputs[i];
          if (!ist.Discard || ist.Stream->discard == AVDISCARD_ALL) continue;
          if (ist.Stream->codecpar->codec_type != type) continue;
          // A cover goes to the cover's stream only; a film's pictures never do.
          if (IsCoverPicture(ist.Stream) != ost.Cover) continue;
          if (job.Output.JoinMode && ist.FileIndex != f) continue;
          if (job.Inputs.ProgramId != 0) {
            bool inProgram = false;
            const AVFormatContext* input = job.Inputs.InputFiles[ist.FileIndex].get();
            for (unsigned p = 0; p < input->nb_programs; ++p)
              if (input->programs[p]->id == job.Inputs.ProgramId)
                for (unsigned k = 0; k < input->programs[p]->nb_stream_indexes; ++k)
                  inProgram = inProgram || input->programs[p]->stream_index[k] ==
                                               static_cast<unsigned>(ist.Index);
            if (!inProgram) continue;
          }
          // The stream the analysis saw most frames of; today's library no longer says,
          // so the frame count the container declares stands in for it.
          const int frames = static_cast<int>(std::max<int64_t>(0, ist.Stream->nb_frames));
          if (frames > bestFrames) {
            bestFrames = frames;
            source = static_cast<int>(i);
          }
        }
        // Fallback outside program and join modes: any stream of the type and cover status that is
        // not wholly discarded, claimed or not; the loop overwrites, so the last such stream wins.
        if (source < 0 && job.Inputs.ProgramId == 0 && !job.Output.JoinMode)
          for (size_t i = 0; i < run.Inputs.size(); ++i)
            if (run.Inputs[i].Stream->codecpar->codec_type == type &&
                run.Inputs[i].Stream->discard != AVDISCARD_ALL &&
                IsCoverPicture(run.Inputs[i].Stream) == ost.Cover)
              source = static_cast<int>(i);
        if (source < 0) {
          DumpOutput(job, f);
          Fail(FormatText("找不到匹配输出流#%d.%d (%s)的输入流", f, static_cast<int>(s),
                          TypeName(type).c_str()));
        }
        ost.SyncStream = source;
      }
      ost.SourceIndex = source;
      // Claiming clears Discard, so the automatic search skips this input for later outputs.
      run.Inputs[source].Discard = false;
      ost.Active = true;
      run.Outputs.push_back(std::move(ost));
    }
  }

  // Second pass: every output now has its source, so shared segments can read the first segment's
  // prepared entries.
  for (TOutputStream& ost : run.Outputs) {
    TInputStream& ist = run.Inputs[ost.SourceIndex];
    TOutputStreamSlot* slot = SlotOf(job, ost.Stream);
    if (ost.Shared) {
      // A later join segment feeds the encoder and stream of the first segment.
      const TOutputStream& first = run.Outputs[ost.Index];
      ost.Encoder = first.Encoder;
      ost.EncodingNeeded = first.EncodingNeeded;
      if (ost.EncodingNeeded) {
        ist.DecodingNeeded = true;
        const AVCodecParameters* source = ist.Stream->codecpar;
        ost.Resample =
            ost.Encoder->codec_type == AVMEDIA_TYPE_AUDIO &&
            (source->sample_rate != ost.Encoder->sample_rate || job.Audio.AudioSyncMethod > 1);
        ost.ResampleSampleFormat = source->format;
        ost.ResampleChannels = source->ch_layout.nb_channels;
        ost.ResampleSampleRate = source->sample_rate;
        ost.ResampleWidth = ist.UprightWidth;
        ost.ResampleHeight = ist.UprightHeight;
        ost.ResamplePixelFormat = source->format;
        if (ost.Encoder->codec_type == AVMEDIA_TYPE_VIDEO) {
          ost.VideoResample = true;  // the segment's pictures are fitted to the shared encoder
          ost.ScalerChanged = true;
        }
      } else if (ost.StreamCopy && ist.Stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
                 job.Audio.AudioVolume != 256) {
        Fail("-acodec copy and -vol are incompatible (frames are not decoded)");
      }
      // Shared segments skip bitstream filters, metadata, disposition and the buffer-size tally
      // below.
      continue;
    }
    for (const auto& request : slot->BitstreamFilters)
      ost.BitstreamFilterNames.push_back(request.Name);
    // Stream metadata is copied without replacing keys already set on the output.
    if (job.Mapping.MetadataAutoCopyStreams)
      av_dict_copy(&ost.Stream->metadata, ist.Stream->metadata, AV_DICT_DONT_OVERWRITE);
    // A picture turned upright must not be turned again by a player.
    if (!ost.StreamCopy && !ist.Turner.Turn().None())
      av_dict_set(&ost.Stream->metadata, "rotate", nullptr, 0);
    ost.Stream->disposition = ist.Stream->disposition;
    if (ost.StreamCopy) {
      CopyParameters(job, ost, ist);
    } else {
      AVCodecContext* enc = ost.Encoder;
      // Depth and chroma location are taken before PrepareEncoding, which clears the depth when
      // pictures are converted.
      enc->bits_per_raw_sample = ist.Stream->codecpar->bits_per_raw_sample;
      enc->chroma_sample_location = ist.Stream->codecpar->chroma_location;
      PrepareEncoding(job, ost, ist, *slot);
    }
    const AVCodecParameters* params = ost.StreamCopy ? ost.Stream->codecpar : nullptr;
    const int width = params ? params->width : ost.Encoder->width;
    const int height = params ? params->height : ost.Encoder->height;
    // 6*width*height+200 bytes, the largest across video outputs; example 1920x1080 gives
    // 12441800.
    if (OutputType(ost) == AVMEDIA_TYPE_VIDEO)
      run.VideoEncodeBufferSize =
          std::max<int64_t>(run.VideoEncodeBufferSize, 6LL * width * height + 200);
  }
  if (run.VideoEncodeBufferSize > INT_MAX)
    Fail(FormatText("无法分配%d字节输出缓冲区", static_cast<int>(run.VideoEncodeBufferSize)));
}

// Fails with the stream mapping logged when no encoder was found. Subtitle encoders get a
// zero-terminated copy of the source decoder's header, so that decoder must be open first. After
// opening under the codec lock, the stream takes the encoder's parameters, time base and, for
// video, frame rate and aspect; audio gets a FIFO sized for two frames.
void OpenEncoder(TCustomFFmpeg& job, TOutputStream& ost) {
  TTranscodeState& run = *job.Run;
  AVCodecContext* enc = ost.Encoder;
  const AVCodec* codec = ost.EncoderChoice;
  const std::string typeName = TypeName(enc->codec_type);
  if (!codec) {
    LogStreamMapping(job);
    const std::string text = FormatText("编码器 (编解码器 id %d) 找不到输出流 #%d.%d (%s)",
                                        enc->codec_id, ost.FileIndex, ost.Index, typeName.c_str());
    JobLog(job, llError, text);
    Fail(text);
  }
  TInputStream& ist = run.Inputs[ost.SourceIndex];
  if (enc->codec_type == AVMEDIA_TYPE_SUBTITLE && ist.Decoder && ist.Decoder->subtitle_header) {
    enc->subtitle_header = static_cast<uint8_t*>(av_mallocz(ist.Decoder->subtitle_header_size + 1));
    if (!enc->subtitle_header) Fail("av_malloc failed");
    std::memcpy(enc->subtitle_header, ist.Decoder->subtitle_header,
                ist.Decoder->subtitle_header_size);
    enc->subtitle_header_size = ist.Decoder->subtitle_header_size;
  }
  // Subtitle encoders work in microseconds.
  if (enc->codec_type == AVMEDIA_TYPE_SUBTITLE) enc->time_base = AV_TIME_BASE_Q;
  int code;
  {
    // The lock covers only avcodec_open2; the rest of the setup runs outside it.
    std::lock_guard<std::mutex> lock(CodecLock());
    code = avcodec_open2(enc, codec, nullptr);
  }
  if (code < 0) {
    LogStreamMapping(job);
    const std::string text = FormatText(
        "错误打开编码器的输出流 #%d.%d (%s) - "
        "也许不正确的参数，如 bit_rate、速度、宽度或高度出错。请检查错误日志消息，以找出更多的详细信息。",
        ost.FileIndex, ost.Index, typeName.c_str());
    JobLog(job, llError, text);
    Fail(text);
  }
  job.ExtraBytes += enc->extradata_size;
  // Parameters are taken after opening so the stream gets what the encoder filled in, such as
  // extradata and frame size.
  avcodec_parameters_from_context(ost.Stream->codecpar, enc);
  // Pictures kept as coded keep the matrix that turns them when they are shown.
  if (enc->codec_type == AVMEDIA_TYPE_VIDEO && !job.Video.AutoRotate &&
      !CopyDisplayMatrix(ist.Stream, ost.Stream))
    Fail("Out of memory");
  ost.Stream->time_base = enc->time_base;
  if (enc->codec_type == AVMEDIA_TYPE_VIDEO) {
    ost.Stream->avg_frame_rate = enc->framerate;
    ost.Stream->sample_aspect_ratio = enc->sample_aspect_ratio;
  }
  if (enc->codec_type == AVMEDIA_TYPE_AUDIO) {
    // A frame size of 0 or 1 counts as 1, so the FIFO holds at least two samples; example: 1152
    // gives 2304.
    const int frame = enc->frame_size > 1 ? enc->frame_size : 1;
    ost.Fifo.reset(av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, frame * 2));
    if (!ost.Fifo) Fail("av_fifo_alloc fail");
  }
}

// Skips copied streams and join segments, which use the first segment's encoder. A subtitle source
// without a decoder makes OpenDecoders run first; it skips decoders already open, so calling it
// again later opens only the rest.
void OpenEncoders(TCustomFFmpeg& job) {
  TTranscodeState& run = *job.Run;
  for (TOutputStream& ost : run.Outputs) {
    if (!ost.EncodingNeeded || ost.Shared) continue;
    if (ost.Encoder->codec_type == AVMEDIA_TYPE_SUBTITLE) {
      // The encoder takes the subtitle header its source decoder announces.
      TInputStream& ist = run.Inputs[ost.SourceIndex];
      if (!ist.Decoder) OpenDecoders(job);
    }
    OpenEncoder(job, ost);
  }
}

// For each input that needs decoding and has none yet: the chosen decoder or the default for its
// codec id, a context filled from the stream's parameters, packet time base, thread count and
// frame rate (average, else real), opened under the codec lock. The context is stored only after a
// successful open; on failure CodecContextPtr frees it.
void OpenDecoders(TCustomFFmpeg& job) {
  TTranscodeState& run = *job.Run;
  for (TInputStream& ist : run.Inputs) {
    if (!ist.DecodingNeeded || ist.Decoder) continue;
    const AVCodecParameters* params = ist.Stream->codecpar;
    const AVCodec* codec = ist.DecoderChoice ? ist.DecoderChoice : avcodec_find_decoder(params->codec_id);
    const std::string typeName = TypeName(params->codec_type);
    if (!codec) {
      LogStreamMapping(job);
      const std::string text = FormatText("Decoder (编码解码器 id %d) 找不到输入的流 #%d.%d (%s)",
                                          params->codec_id, ist.FileIndex, ist.Index, typeName.c_str());
      JobLog(job, llError, text);
      Fail(text);
    }
    CodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), params) < 0) Fail("av_mallocz fail");
    decoder->pkt_timebase = ist.Stream->time_base;
    decoder->thread_count = job.Control.ThreadCount;
    decoder->framerate = ist.Stream->avg_frame_rate.num ? ist.Stream->avg_frame_rate
                                                        : ist.Stream->r_frame_rate;
    int code;
    {
      std::lock_guard<std::mutex> lock(CodecLock());
      code = avcodec_open2(decoder.get(), codec, nullptr);
    }
    if (code < 0) {
      LogStreamMapping(job);
      const std::string text = FormatText("打开解码器的输入的流#%d.%d (%s)时出错", ist.FileIndex,
                                          ist.Index, typeName.c_str());
      JobLog(job, llError, text);
      Fail(text);
    }
    ist.Decoder = std::move(decoder);
  }
}

void InitialiseInputTimes(TCustomFFmpeg& job) {
  for (TInputStream& ist : job.Run->Inputs) {
    ist.Pts = 0;
    const AVRational rate = ist.Stream->avg_frame_rate;
    if (rate.num > 0 && rate.den > 0 && ist.Stream->codecpar->video_delay > 0)
      ist.Pts = -std::llround(ist.Stream->codecpar->video_delay * 1000000.0 * rate.den / rate.num);
    ist.NextPts = kNoTimestamp;
    ist.IsStart = true;
  }
}

namespace {

// Maps a side's type letter to a dictionary: g global, s stream, c chapter, p program, each index
// range-checked against its table. A bad index or unknown letter sets valid false, records the
// kind and index, and returns nullptr; unknown letters are reported with the stream kind.
AVDictionary** MetadataOf(AVFormatContext* context, const TMetadataMapSide& side, bool output,
                          bool& valid, const char*& failedKind, int& failedIndex) {
  valid = true;
  auto bad = [&](const char* kind, int index) -> AVDictionary** {
    valid = false;
    failedKind = kind;
    failedIndex = index;
    return nullptr;
  };
  (void)output;
  switch (side.Type) {
    case 'g':
      return &context->metadata;
    case 's':
      if (side.Index < 0 || side.Index >= static_cast<int>(context->nb_streams))
        return bad("流", side.Index);
      return &context->streams[side.Index]->metadata;
    case 'c':
      if (side.Index < 0 || side.Index >= static_cast<int>(context->nb_chapters))
        return bad("章", side.Index);
      return &context->chapters[side.Index]->metadata;
    case 'p':
      if (side.Index < 0 || side.Index >= static_cast<int>(context->nb_programs))
        return bad("程序", side.Index);
      return &context->programs[side.Index]->metadata;
    default:
      return bad("流", side.Index);
  }
}

// offset is the start time minus the input's timestamp offset, in the chapter's time base.
// Chapters ending before it are skipped; once one starts after the recording end plus offset the
// loop stops. Copies shift by offset, start clamps at 0 and end at the recording length. Example:
// 1/1000 base, start 10 s, chapter 5000-20000, no limit: copy 0-10000; with a 5 s limit its end is
// 5000.
void CopyChapters(TCustomFFmpeg& job, int in, int out) {
  AVFormatContext* input = job.Inputs.InputFiles[in].get();
  AVFormatContext* output = job.Output.OutputFiles[out];
  for (unsigned c = 0; c < input->nb_chapters; ++c) {
    const AVChapter* chapter = input->chapters[c];
    const int64_t offset = av_rescale_q(job.Timing.StartTime - job.Inputs.InputTsOffsets[in],
                                        AV_TIME_BASE_Q, chapter->time_base);
    const int64_t recordEnd =
        job.Timing.RecordingTime == std::numeric_limits<int64_t>::max()
            ? INT64_MAX
            : av_rescale_q(job.Timing.RecordingTime, AV_TIME_BASE_Q, chapter->time_base);
    if (chapter->end < offset) continue;
    if (recordEnd != INT64_MAX && chapter->start > recordEnd + offset) break;
    // The array grows by one entry before the chapter is allocated, so a failed allocation leaves
    // the existing entries intact.
    AVChapter** grown = static_cast<AVChapter**>(
        av_realloc_array(output->chapters, output->nb_chapters + 1, sizeof(AVChapter*)));
    if (!grown) Fail("av_realloc fail");
    output->chapters = grown;
    AVChapter* copy = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
    if (!copy) Fail("av_mallocz fail");
    copy->id = chapter->id;
    copy->time_base = chapter->time_base;
    copy->start = std::max<int64_t>(0, chapter->start - offset);
    copy->end = std::min(recordEnd, chapter->end - offset);
    if (job.Mapping.MetadataAutoCopyChapters) av_dict_copy(&copy->metadata, chapter->metadata, 0);
    output->chapters[output->nb_chapters++] = copy;
  }
}

}  // namespace

// Explicit metadata maps run first, then the first input's global metadata goes to each output
// without overwriting, so mapped values win. Chapters follow explicit chapter maps, or else the
// first input that has chapters feeds every output. In join mode only the first output file counts
// for the automatic copies.
void CopyMetadataAndChapters(TCustomFFmpeg& job) {
  const int outputs = job.Output.JoinMode ? 1 : job.OutputFileCount();
  for (const auto& [outSide, inSide] : job.Mapping.MetadataMaps) {
    // A negative file index on either side turns the map off.
    if (outSide.FileIndex < 0 || inSide.FileIndex < 0) continue;
    if (outSide.FileIndex >= job.OutputFileCount())
      Fail(FormatText("Invalid %s index %d while processing metadata maps", "输出文件",
                      outSide.FileIndex));
    if (inSide.FileIndex >= job.InputFileCount())
      Fail(FormatText("Invalid %s index %d while processing metadata maps", "输入文件",
                      inSide.FileIndex));
    bool valid = true;
    const char* kind = "";
    int index = 0;
    AVDictionary** target =
        MetadataOf(job.Output.OutputFiles[outSide.FileIndex], outSide, true, valid, kind, index);
    if (!valid) Fail(FormatText("Invalid %s index %d while processing metadata maps", kind, index));
    AVDictionary** source = MetadataOf(job.Inputs.InputFiles[inSide.FileIndex].get(), inSide, false,
                                       valid, kind, index);
    if (!valid) Fail(FormatText("Invalid %s index %d while processing metadata maps", kind, index));
    // Keys already present are kept, so on a shared key an earlier map wins over a later one.
    av_dict_copy(target, *source, AV_DICT_DONT_OVERWRITE);
  }
  if (job.Mapping.MetadataAutoCopyGlobal && job.InputFileCount() > 0)
    for (int o = 0; o < outputs; ++o)
      av_dict_copy(&job.Output.OutputFiles[o]->metadata, job.Inputs.InputFiles[0]->metadata,
                   AV_DICT_DONT_OVERWRITE);
  if (!job.Mapping.ChapterMaps.empty()) {
    for (const auto& [out, in] : job.Mapping.ChapterMaps) {
      if (out < 0 || in < 0) continue;
      if (in >= job.InputFileCount())
        Fail(FormatText("Invalid input file index %d in chapter mapping.", in));
      if (out >= job.OutputFileCount())
        Fail(FormatText("Invalid output file index %d in chapter mapping.", out));
      CopyChapters(job, in, out);
    }
  } else {
    for (int i = 0; i < job.InputFileCount(); ++i)
      if (job.Inputs.InputFiles[i]->nb_chapters) {
        for (int o = 0; o < outputs; ++o) CopyChapters(job, i, o);
        break;
      }
  }
}

// Writes each output's header (only the first file in join mode); a failure logs the stream
// mapping and the error text. When every written output uses the rtp format, an SDP description of
// them is logged with trailing spaces and line breaks trimmed.
void WriteHeaders(TCustomFFmpeg& job) {
  const int outputs = job.Output.JoinMode ? 1 : job.OutputFileCount();
  for (int o = 0; o < outputs; ++o) {
    AVFormatContext* output = job.Output.OutputFiles[o];
    const int code = avformat_write_header(output, nullptr);
    if (code < 0) {
      LogStreamMapping(job);
      const std::string text =
          FormatText("Could not write header for output file #%d (incorrect codec parameters ?)", o);
      JobLog(job, llError, text + ": " + ErrorCodeText(code));
      Fail(text);
    }
  }
  // Starts false when there are no outputs, so zero outputs never print an SDP.
  bool allRtp = outputs > 0;
  for (int o = 0; o < outputs; ++o)
    allRtp = allRtp && std::strcmp(job.Output.OutputFiles[o]->oformat->name, "rtp") == 0;
  if (allRtp) {
    char sdp[2048];
    std::vector<AVFormatContext*> contexts(job.Output.OutputFiles.begin(),
                                           job.Output.OutputFiles.begin() + outputs);
    av_sdp_create(contexts.data(), outputs, sdp, sizeof sdp);
    std::string text = sdp;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
      text.pop_back();
    JobLog(job, llInfo, "SDP:\r\n" + text);
  }
}

// Silent when Verbose is negative or no run state exists. Dumps each output file, then logs one
// line per output stream from its input to its output with the media type, showing file 0 in join
// mode and appending the sync stream when it differs from the source.
void LogStreamMapping(TCustomFFmpeg& job) {
  if (job.Control.Verbose < 0 || !job.Run) return;
  TTranscodeState& run = *job.Run;
  const int outputs = job.Output.JoinMode ? 1 : job.OutputFileCount();
  for (int o = 0; o < outputs; ++o) DumpOutput(job, o);
  JobLog(job, llVerbose, "流映射:");
  for (const TOutputStream& ost : run.Outputs) {
    const TInputStream& ist = run.Inputs[ost.SourceIndex];
    std::string line = FormatText("  流 #%d.%d -> #%d.%d (%s)", ist.FileIndex, ist.Index,
                                  job.Output.JoinMode ? 0 : ost.FileIndex, ost.Index,
                                  TypeName(OutputType(ost)).c_str());
    if (ost.SyncStream != ost.SourceIndex) {
      const TInputStream& sync = run.Inputs[ost.SyncStream];
      line += FormatText(" [同步 #%d.%d (%s)]", sync.FileIndex, sync.Index,
                         TypeName(sync.Stream->codecpar->codec_type).c_str());
    }
    JobLog(job, llVerbose, line);
  }
}

}  // namespace engine
