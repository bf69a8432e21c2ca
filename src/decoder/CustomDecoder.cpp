/*
 * Opens a media source, or adopts one that is already open, and reports facts about it and its
 * audio and video streams. LoadFile or Attach sets context_, after which FillInformation caches
 * the size and the per-type stream counts that ResolveStream and the Get methods read. CloseFile
 * and ResetInformation return all of these to null, empty or -1. Blocking library calls run inside
 * a ScopedBlockingCall, which registers BlockingCallInterrupted for this thread so that a stop
 * request or an I/O time-out can end them. Errors go to lastErrorMessage_, and Fail logs them as
 * well.
 */
#include "decoder/CustomDecoder.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "decoder/CodecText.h"
#include "enginebase/ErrorText.h"
#include "enginebase/FFmpegException.h"
#include "enginebase/InterruptRegistry.h"
#include "enginebase/LibraryBinding.h"
#include "enginebase/LibraryPtr.h"
#include "enginebase/LocalFiles.h"
#include "enginebase/PictureTurn.h"
#include "log/FFLogger.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/parseutils.h>
#include <libavutil/time.h>
}

namespace engine {
namespace {

constexpr const char* kNotLoaded = "file not loaded.";

// 3,000,000,000 gives INT32_MAX, and -3,000,000,000 gives INT32_MIN.
int32_t clamp32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

std::string tag(const AVDictionary* metadata, const char* key) {
  const AVDictionaryEntry* e = av_dict_get(metadata, key, nullptr, 0);
  return e && e->value ? e->value : "";
}

// The leading number of a text such as "2011", "2011-05-03" or "3/12"; -1 without one.
int32_t leadingNumber(const std::string& text) {
  // "2011-05-03" gives 2011 because strtoll stops at '-', and "3/12" gives 3. "" and "-5" give -1,
  // since the first character must be a digit.
  if (text.empty() || text[0] < '0' || text[0] > '9') return -1;
  return clamp32(std::strtoll(text.c_str(), nullptr, 10));
}

int64_t toMicroseconds(int64_t ticks, AVRational timeBase) {
  // With a time base of 1/90000, 90000 ticks become 1,000,000 microseconds. A missing value
  // becomes -1 rather than being rescaled.
  if (ticks == AV_NOPTS_VALUE) return -1;
  return av_rescale_q(ticks, timeBase, AV_TIME_BASE_Q);
}

}  // namespace

TCustomDecoder::~TCustomDecoder() { TCustomDecoder::CloseFile(); }

void TCustomDecoder::RequireLibraries() const {
  // The libraries are linked and checked together: all of them or none are usable.
  if (!EngineLibrariesLoaded()) throw FFmpegException("LibAVCodec not loaded.");
}

void TCustomDecoder::Fail(TLogLevel level, const std::string& message) {
  // Fail keeps the message for the caller and logs it; Note only logs.
  lastErrorMessage_ = message;
  DefaultLogger().Log(this, level, message);
}

void TCustomDecoder::Note(TLogLevel level, const std::string& message) {
  DefaultLogger().Log(this, level, message);
}

TCustomDecoder::ScopedBlockingCall::ScopedBlockingCall(TCustomDecoder& decoder)
    : decoder_(decoder) {
  // Each blocking call starts with no reason and a fresh clock, so a reason left from an earlier
  // call cannot end this one.
  decoder_.interruptReason_ = 0;
  decoder_.ioStartTime_ = av_gettime_relative();
  // The check is registered under this thread's id and removed in the destructor, so it is only
  // consulted while the call lasts.
  InterruptRegistry().AddCheck(TFFLogger::CurrentThreadId(), &decoder_,
                               &TCustomDecoder::BlockingCallInterrupted);
}

TCustomDecoder::ScopedBlockingCall::~ScopedBlockingCall() {
  InterruptRegistry().RemoveCheck(TFFLogger::CurrentThreadId(), &decoder_,
                                  &TCustomDecoder::BlockingCallInterrupted);
}

void TCustomDecoder::ScopedBlockingCall::Restart() { decoder_.ioStartTime_ = av_gettime_relative(); }

bool TCustomDecoder::BlockingCallInterrupted(void* owner) {
  auto* self = static_cast<TCustomDecoder*>(owner);
  // Once a reason is set, every later poll returns true without logging again.
  if (self->interruptReason_ != 0) return true;  // said once already
  // A stop request wins over a time-out when both hold. IoTimeout is multiplied by 1000 because
  // av_gettime_relative counts microseconds: 5000 allows 5,000,000 since the last start or
  // Restart, and zero or less disables the time-out.
  if (self->StopRequested) {
    self->interruptReason_ = 2;
  } else if (self->IoTimeout > 0 && av_gettime_relative() - self->ioStartTime_ >
                                        static_cast<int64_t>(self->IoTimeout) * 1000) {
    self->interruptReason_ = 1;
  } else {
    return false;
  }
  self->Note(llInfo, self->InterruptText());
  return true;
}

std::string TCustomDecoder::InterruptText() const {
  switch (interruptReason_) {
    case 1:
      return "connecting/reading/writing timeout";
    case 2:
      return "connecting/reading/writing canceled";
    default:
      return "";
  }
}

bool TCustomDecoder::LoadFile(const std::string& fileName, const std::string& formatName) {
  RequireLibraries();
  // Closing first means a failed load leaves the decoder empty rather than holding the previous
  // file.
  CloseFile();
  const AVInputFormat* format = nullptr;
  if (!formatName.empty()) {
    format = av_find_input_format(formatName.c_str());
    // An unknown format name sets the message without logging it.
    if (!format) {
      lastErrorMessage_ = "Unknown input format: " + formatName;
      return false;
    }
  }
  // Opening a FIFO waits for a writer inside the system call, where no time-out reaches;
  // a device may never end.
  if (const std::string refused = NonRegularInputText(fileName); !refused.empty()) {
    Fail(llError, refused);
    return false;
  }
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) {
    Fail(llError, ErrorText(fileName, AVERROR(ENOMEM)));
    return false;
  }
  // Every context the engine opens can be stopped through the interrupt registry: a
  // source that stalls gives up after the time-out, or when the caller stops it.
  raw->interrupt_callback = EngineInterruptCB();
  // The guard stays live through both library calls below.
  ScopedBlockingCall blocking(*this);
  const int opened = avformat_open_input(&raw, fileName.c_str(), format, nullptr);
  if (opened < 0) {  // the library has freed the context
    const std::string interrupted = InterruptText();
    // An interrupt reason replaces the library's error text, so a time-out or a cancel is reported
    // as such.
    Fail(llError, interrupted.empty() ? ErrorText(fileName, opened) : fileName + ": " + interrupted);
    return false;
  }
  // From here the smart pointer owns the context, so each early return below closes it.
  FormatContextPtr context(raw);
  // Restart gives stream probing its own full time-out after the open.
  blocking.Restart();
  const int found = avformat_find_stream_info(context.get(), nullptr);
  // Checked before found, so an interruption is reported even when found is not negative.
  if (!InterruptText().empty()) {
    lastErrorMessage_ = fileName + ": " + InterruptText();
    return false;
  }
  if (found < 0) {
    lastErrorMessage_ = fileName + ": could not find codec parameters";
    return false;
  }
  // Ownership passes to context_ with owned_ set, which is what lets CloseFile close it later.
  context_ = context.release();
  owned_ = true;
  fileName_ = fileName;
  FillInformation();
  forcedFormat_ = formatName;
  return true;
}

void TCustomDecoder::Attach(AVFormatContext* context) {
  // Attaching the current context again does nothing. Otherwise CloseFile would clear its
  // information, or free it when owned, before adopting it again.
  if (context && context == context_) return;
  RequireLibraries();
  CloseFile();
  // A null context simply leaves the decoder closed.
  if (!context) return;
  context_ = context;
  // Not owned, so CloseFile forgets this context without closing it.
  owned_ = false;
  fileName_ = context->url ? context->url : "";
  FillInformation();
}

void TCustomDecoder::CloseFile() {
  // The temporary FormatContextPtr closes the context as the statement ends.
  if (context_ && owned_) FormatContextPtr closing(context_);
  context_ = nullptr;
  owned_ = false;
  fileName_.clear();
  forcedFormat_.clear();
  ResetInformation();
}

void TCustomDecoder::ResetInformation() {
  fileSize_ = -1;
  streamCount_ = programCount_ = -1;
  audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = -1;
  firstAudioStream_ = firstVideoStream_ = firstSubtitleStream_ = -1;
}

void TCustomDecoder::FillInformation() {
  ResetInformation();
  const int64_t ioSize = context_->pb ? avio_size(context_->pb) : -1;
  // A positive avio_size is taken as the size. Otherwise a regular file takes its stat size and
  // any other kind gets -1. When stat fails or there is no name, the non-positive avio_size result
  // is kept.
  if (ioSize > 0) {
    fileSize_ = ioSize;
  } else {
    struct stat info;
    if (!fileName_.empty() && stat(fileName_.c_str(), &info) == 0)
      fileSize_ = S_ISREG(info.st_mode) ? static_cast<int64_t>(info.st_size) : -1;
    else
      fileSize_ = ioSize;
  }
  streamCount_ = static_cast<int>(context_->nb_streams);
  programCount_ = static_cast<int>(context_->nb_programs);
  audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = 0;
  // Post-increment compares the old count, so only the first stream of each kind records its
  // index. Streams video, audio, audio give one video first at 0 and two audio first at 1, while
  // subtitles stay at 0 with first -1.
  for (int i = 0; i < streamCount_; ++i) {
    switch (context_->streams[i]->codecpar->codec_type) {
      case AVMEDIA_TYPE_VIDEO:
        if (videoStreamCount_++ == 0) firstVideoStream_ = i;
        break;
      case AVMEDIA_TYPE_AUDIO:
        if (audioStreamCount_++ == 0) firstAudioStream_ = i;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        if (subtitleStreamCount_++ == 0) firstSubtitleStream_ = i;
        break;
      default:
        break;
    }
  }
  InformationFilled();
}

std::string TCustomDecoder::FileName() {
  // Unlike FormatName, this records an error when nothing is loaded.
  if (!context_) {
    lastErrorMessage_ = kNotLoaded;
    return {};
  }
  return fileName_;
}

std::string TCustomDecoder::FormatName() const {
  return context_ && context_->iformat ? context_->iformat->name : "";
}

AVStream* TCustomDecoder::StreamAt(int index) const {
  // The index must be valid and context_ set; callers pass ResolveStream's result.
  AVStream* stream = context_->streams[index];
  // A zero denominator is repaired in the stream itself: 1/0 becomes 1/1 and 0/0 becomes 0/1, so
  // later rescaling never divides by zero.
  if (stream->time_base.den == 0)
    stream->time_base.den = stream->time_base.num != 0 ? stream->time_base.num : 1;
  return stream;
}

bool TCustomDecoder::GetFileStreamInfo(TFileStreamInfo& info) {
  info = TFileStreamInfo();
  if (!context_) {
    Fail(llWarning, kNotLoaded);
    return false;
  }
  // AV_NOPTS_VALUE becomes -1; otherwise the values stay in AV_TIME_BASE units, which are
  // microseconds.
  info.StartTime = context_->start_time == AV_NOPTS_VALUE ? -1 : context_->start_time;
  info.Duration = context_->duration == AV_NOPTS_VALUE ? -1 : context_->duration;
  info.BitRate = clamp32(context_->bit_rate);
  const AVDictionary* m = context_->metadata;
  const std::string created = tag(m, "creation_time");
  int64_t when = 0;
  // av_parse_time yields microseconds, so dividing gives whole seconds. An unparseable date leaves
  // the default.
  if (!created.empty() && av_parse_time(&when, created.c_str(), 0) == 0)
    info.Timestamp = when / 1000000;
  info.Year = leadingNumber(tag(m, "year"));
  // The "date" tag stands in when there is no usable year.
  if (info.Year < 0) info.Year = leadingNumber(tag(m, "date"));
  info.Track = leadingNumber(tag(m, "track"));
  info.Title = tag(m, "title");
  // Today's demuxers name the author "artist".
  info.Author = tag(m, "author");
  if (info.Author.empty()) info.Author = tag(m, "artist");
  info.Copyright = tag(m, "copyright");
  info.Comment = tag(m, "comment");
  info.Album = tag(m, "album");
  info.Genre = tag(m, "genre");
  return true;
}

int TCustomDecoder::ResolveStream(int index, int mediaType, const char* noneText,
                                  const char* kindText) {
  if (!context_) {
    Fail(llWarning, kNotLoaded);
    return -1;
  }
  if (index < 0) {
    // A negative index asks for the first stream of the kind. Only audio is singled out, so any
    // other type uses the first video stream.
    const int first = mediaType == AVMEDIA_TYPE_AUDIO ? firstAudioStream_ : firstVideoStream_;
    if (first < 0) Fail(llError, noneText);
    return first;
  }
  if (index >= streamCount_) {
    Fail(llError, "stream index #" + std::to_string(index) + " is invalid.");
    return -1;
  }
  if (context_->streams[index]->codecpar->codec_type != mediaType) {
    Fail(llError, "stream #" + std::to_string(index) + " is not " + kindText + " stream.");
    return -1;
  }
  return index;
}

namespace {

template <typename Info>
void fillCommon(Info& info, const AVStream& stream) {
  info.Language = tag(stream.metadata, "language");
  info.CodecName = CodecText(*stream.codecpar);
  // Raw ticks in the stream's time base are kept beside the same values converted to microseconds.
  info.StartTimeTicks = stream.start_time;
  info.StartTime = toMicroseconds(stream.start_time, stream.time_base);
  info.DurationTicks = stream.duration;
  info.Duration = toMicroseconds(stream.duration, stream.time_base);
  info.BitRate = clamp32(stream.codecpar->bit_rate);
}

}  // namespace

bool TCustomDecoder::GetAudioStreamInfo(int index, TAudioStreamInfo& info) {
  info = TAudioStreamInfo();
  const int resolved = ResolveStream(index, AVMEDIA_TYPE_AUDIO, "no audio stream.", "audio");
  if (resolved < 0) return false;
  const AVStream* stream = StreamAt(resolved);
  fillCommon(info, *stream);
  info.Channels = stream->codecpar->ch_layout.nb_channels;
  info.SampleRate = stream->codecpar->sample_rate;
  info.SampleFormat = stream->codecpar->format;
  return true;
}

bool TCustomDecoder::GetVideoStreamInfo(int index, TVideoStreamInfo& info) {
  info = TVideoStreamInfo();
  const int resolved = ResolveStream(index, AVMEDIA_TYPE_VIDEO, "no video stream.", "video");
  if (resolved < 0) return false;
  const AVStream* stream = StreamAt(resolved);
  fillCommon(info, *stream);
  const AVCodecParameters& p = *stream->codecpar;
  info.Width = p.width;
  info.Height = p.height;
  // An unknown sample aspect means square pixels, not a picture of no width.
  const double sar = p.sample_aspect_ratio.num > 0 && p.sample_aspect_ratio.den > 0
                         ? av_q2d(p.sample_aspect_ratio)
                         : 1.0;
  // 720×576 with a sample aspect of 16/15 gives 16/15 × 720 / 576 = 1.333, and a zero height gives
  // 0.
  info.AspectRatio = p.height > 0 ? static_cast<float>(sar * p.width / p.height) : 0.0f;
  const TPictureTurn turn = TurnOfStream(stream);
  // The display size starts as the coded size and is handed to UprightSize together with the turn.
  info.DisplayWidth = p.width;
  info.DisplayHeight = p.height;
  UprightSize(turn, info.DisplayWidth, info.DisplayHeight);
  info.Rotation = turn.Rotation();
  info.Mirrored = turn.Mirrored;
  // A turn that swaps the sides also inverts the ratio, so 1.778 becomes 0.5625.
  if (turn.SwapsSides() && info.AspectRatio > 0) info.AspectRatio = 1.0f / info.AspectRatio;
  info.PixelFormat = p.format;
  // The average rate is used when both of its parts are nonzero; otherwise r_frame_rate is taken.
  const AVRational rate = stream->avg_frame_rate.num != 0 && stream->avg_frame_rate.den != 0
                              ? stream->avg_frame_rate
                              : stream->r_frame_rate;
  info.FrameRateNum = rate.num;
  info.FrameRateDen = rate.den;
  return true;
}

}  // namespace engine
