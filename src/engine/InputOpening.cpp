// Opening an input: header, streams, start position and the per-file time-stamp settings.

#include <cmath>
#include <cstdio>
#include <utility>

#include "engine/ConvertThread.h"
#include "engine/CustomFFmpeg.h"
#include "engine/FormatText.h"
#include "enginebase/ErrorText.h"
#include "enginebase/FFmpegException.h"
#include "enginebase/InterruptRegistry.h"
#include "enginebase/LocalFiles.h"
#include "enginebase/PictureTurn.h"
#include "log/FFLogger.h"

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
}

namespace engine {

// Finds a decoder or encoder by name for one media type and stores it in codec. codec is null
// after every failure, and also after a success with an empty name, so the caller's default choice
// stays. Every failure returns false with LastError filled. An experimental codec is refused
// unless strictness is FF_COMPLIANCE_EXPERIMENTAL or lower; the message then also names a
// non-experimental codec of the same id when one exists.
bool TCustomFFmpeg::LookupCodec(AVMediaType type, const std::string& name, bool encoder,
                                int strictness, const AVCodec*& codec) {
  codec = nullptr;
  // An empty name means no codec was asked for, which is not an error.
  if (name.empty()) return true;
  const char* kind = encoder ? "encoder" : "decoder";
  const AVCodec* found = encoder ? avcodec_find_encoder_by_name(name.c_str())
                                 : avcodec_find_decoder_by_name(name.c_str());
  if (!found) {
    LastError = FormatText("Unknown %s '%s'", kind, name.c_str());
    return false;
  }
  // A known name of the wrong kind is refused, such as an audio decoder given as the video
  // decoder.
  if (found->type != type) {
    LastError = FormatText("Invalid %s type '%s'", kind, name.c_str());
    return false;
  }
  if ((found->capabilities & AV_CODEC_CAP_EXPERIMENTAL) &&
      strictness > FF_COMPLIANCE_EXPERIMENTAL) {
    LastError = FormatText(
        "%s '%s' is experimental and might produce bad results.\r\nAdd '-strict "
        "experimental' if you want to use it.",
        kind, found->name);
    // Looks up the default codec for the same codec id so it can be offered as the alternative.
    const AVCodec* fallback =
        encoder ? avcodec_find_encoder(found->id) : avcodec_find_decoder(found->id);
    if (fallback && !(fallback->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
      LastError += FormatText("\r\nOr use the non experimental %s '%s'.", kind, fallback->name);
    return false;
  }
  codec = found;
  return true;
}

// Opens one input and probes its streams. It then appends the input's decoders, timestamp offset
// and timestamp scales to the per-input lists, taking the pending per-input settings on the way.
// Most failures return false with LastError. An unknown forced format, a failed context allocation
// or an unknown stream type throw instead. InputDecoders gets one entry per stream, in stream
// order, after those of earlier inputs.
bool TCustomFFmpeg::OpenInput(const std::string& fileName) {
  // Whatever happens, the pending decoder names and channel belong to this input only.
  struct PendingReset {
    TCustomFFmpeg& job;
    // Runs on every exit, including returns and exceptions. This keeps the decoder names, channel,
    // raw settings and extra options given before this input from reaching the next one.
    ~PendingReset() {
      job.Video.VideoCodecName.clear();
      job.Audio.AudioCodecName.clear();
      job.Subtitles.SubtitleCodecName.clear();
      job.Inputs.VideoChannel = 0;
      job.Inputs.RawInputSettingsGiven = 0;
      job.Inputs.NextInputOptions.clear();
      job.IoStartTime = std::numeric_limits<int64_t>::max();
    }
  } pendingReset{*this};

  // Reading what the job writes would read a file while it is being replaced.
  for (const TOutputTarget& target : OutputTargets)
    if (SameLocalFile(target.FinalName, fileName)) {
      LastError = FormatText("'%s' is an output of this job and cannot be its input", fileName.c_str());
      return false;
    }

  // ForcedFormatName is consumed only when the name is known; an unknown name throws before it is
  // cleared.
  const AVInputFormat* forced = nullptr;
  if (!Inputs.ForcedFormatName.empty()) {
    forced = av_find_input_format(Inputs.ForcedFormatName.c_str());
    if (!forced)
      throw FFmpegException(
          FormatText("Unknown input format: \"%s\"", Inputs.ForcedFormatName.c_str()));
    Inputs.ForcedFormatName.clear();
  }

  FormatContextPtr input(avformat_alloc_context());
  if (!input) throw FFmpegException("avformat_alloc_context failed");

  // Settings for raw and device formats, as far as they were given for this input; formats
  // that do not know them leave them unused, and the others keep their own defaults.
  AVDictionary* formatParameters = nullptr;
  // Each bit is set by the ar, ac, r, s or pix_fmt option. A value is passed only when its option
  // was given, because probing below overwrites these same fields with the last input's values.
  const uint8_t given = Inputs.RawInputSettingsGiven;
  if (given & riSampleRate)
    av_dict_set_int(&formatParameters, "sample_rate", Audio.AudioSampleRate, 0);
  if (given & riChannels) av_dict_set_int(&formatParameters, "channels", Audio.AudioChannels, 0);
  if ((given & riFrameRate) && Video.FrameRate.num > 0 && Video.FrameRate.den > 0)
    av_dict_set(&formatParameters, "framerate",
                FormatText("%d/%d", Video.FrameRate.num, Video.FrameRate.den).c_str(), 0);
  if ((given & riFrameSize) && Video.FrameWidth > 0 && Video.FrameHeight > 0)
    av_dict_set(&formatParameters, "video_size",
                FormatText("%dx%d", Video.FrameWidth, Video.FrameHeight).c_str(), 0);
  if ((given & riPixelFormat) && Video.FramePixelFormat != AV_PIX_FMT_NONE)
    av_dict_set(&formatParameters, "pixel_format", av_get_pix_fmt_name(Video.FramePixelFormat), 0);
  if (Inputs.VideoChannel != 0)
    av_dict_set_int(&formatParameters, "channel", Inputs.VideoChannel, 0);
  if (!Inputs.VideoStandard.empty())
    av_dict_set(&formatParameters, "standard", Inputs.VideoStandard.c_str(), 0);
  // Picture sequences play again from the start when asked; the option is the input's.
  if (Inputs.LoopInput) {
    av_dict_set(&formatParameters, "loop", "1", 0);
    Inputs.LoopInput = false;
  }
  // Options listed for the next input are set last, so they override same-named entries built
  // above.
  for (const auto& [name, value] : Inputs.NextInputOptions)
    av_dict_set(&formatParameters, name.c_str(), value.c_str(), 0);
  // Holds a reference to the pointer because avformat_open_input replaces the dictionary with one
  // holding the entries it did not use, and that one must be freed as well.
  struct DictionaryFree {
    AVDictionary*& d;
    ~DictionaryFree() { av_dict_free(&d); }
  } freeParameters{formatParameters};

  ApplyRecordedOptions(input.get(), AV_OPT_FLAG_DECODING_PARAM);

  const AVCodec* videoDecoder = nullptr;
  const AVCodec* audioDecoder = nullptr;
  const AVCodec* subtitleDecoder = nullptr;
  // Decoder names come from the vcodec, acodec and scodec options given before this input.
  // Evaluation stops at the first failed lookup, keeping that lookup's LastError.
  if (!LookupCodec(AVMEDIA_TYPE_VIDEO, Video.VideoCodecName, false,
                   CodecOptions(okVideo)->strict_std_compliance, videoDecoder) ||
      !LookupCodec(AVMEDIA_TYPE_AUDIO, Audio.AudioCodecName, false,
                   CodecOptions(okAudio)->strict_std_compliance, audioDecoder) ||
      !LookupCodec(AVMEDIA_TYPE_SUBTITLE, Subtitles.SubtitleCodecName, false,
                   CodecOptions(okSubtitle)->strict_std_compliance, subtitleDecoder))
    return false;

  // Set before opening so that the library's blocking reads can be interrupted through the
  // engine's callback.
  input->interrupt_callback = EngineInterruptCB();
  // Opening a FIFO waits for a writer inside the system call, where no time-out reaches.
  if (const std::string refused = NonRegularInputText(fileName); !refused.empty()) {
    LastError = refused;
    return false;
  }
  int64_t position = 0;
  {
    // Gives up when the job is asked to stop or the open takes longer than IoTimeout.
    ScopedBlockingOpen blockingOpen(*this);
    if (BeforeOpenInput) {
      // The hook may change the format parameters through the pointer before the open uses them; a
      // negative code aborts with its error text.
      if (const int code = BeforeOpenInput(input.get(), fileName, &formatParameters); code < 0) {
        LastError = ErrorText(fileName, code);
        return false;
      }
    }
    // The smart pointer gives up ownership during the call and takes it back only on success, so
    // the context freed by the library is not freed twice.
    AVFormatContext* raw = input.release();
    // On failure the library frees the context itself.
    int code = avformat_open_input(&raw, fileName.c_str(), forced, &formatParameters);
    if (code < 0) {
      LastError = ErrorText(fileName, code);
      return false;
    }
    input.reset(raw);

    if (Inputs.ProgramId != 0) {
      // Streams outside the program are dropped; the program's keep their discard level.
      const AVProgram* kept = nullptr;
      // If several programs share the id, the last one wins. With programs 1 and 2 and ProgramId
      // 2, program 1 and every stream not listed in program 2 get AVDISCARD_ALL.
      for (unsigned p = 0; p < input->nb_programs; ++p)
        if (input->programs[p]->id == Inputs.ProgramId) kept = input->programs[p];
      const bool found = kept != nullptr;
      if (found) {
        for (unsigned p = 0; p < input->nb_programs; ++p)
          if (input->programs[p] != kept) input->programs[p]->discard = AVDISCARD_ALL;
        std::vector<bool> inProgram(input->nb_streams, false);
        for (unsigned i = 0; i < kept->nb_stream_indexes; ++i)
          inProgram[kept->stream_index[i]] = true;
        for (unsigned s = 0; s < input->nb_streams; ++s)
          if (!inProgram[s]) input->streams[s]->discard = AVDISCARD_ALL;
      }
      if (!found) {
        LastError = "Specified program id not found";
        return false;
      }
      // ProgramId is consumed only when its program was found.
      Inputs.ProgramId = 0;
    }

    if (BeforeFindStreamInfo) BeforeFindStreamInfo(input.get());
    blockingOpen.Restart();
    code = avformat_find_stream_info(input.get(), nullptr);
    if (code < 0 && Control.Verbose >= 0) {
      LastError = FormatText("%s: could not find codec parameters", fileName.c_str());
      Log(llVerbose, LastError);
      return false;
    }

    // The seek target is in AV_TIME_BASE units, shifted by the file's own start time. With -ss 10
    // (10000000) and a start_time of 1400000, the seek goes to 11400000. A failed seek is only
    // logged, and the start time is consumed either way.
    position = Timing.StartTime;
    if (input->start_time != AV_NOPTS_VALUE) position += input->start_time;
    if (Timing.StartTime != 0) {
      if (av_seek_frame(input.get(), -1, position, AVSEEK_FLAG_BACKWARD) < 0 && Control.Verbose > 0)
        Log(llVerbose, FormatText("%s: could not seek to position %0.3f", fileName.c_str(),
                              static_cast<double>(position) / AV_TIME_BASE));
      Timing.StartTime = 0;
    }
  }

  // One entry per stream, in stream order. An entry is null where no decoder was named or the
  // stream kind has none.
  std::vector<const AVCodec*> decoders;
  for (unsigned s = 0; s < input->nb_streams; ++s) {
    AVStream* stream = input->streams[s];
    AVCodecParameters* codec = stream->codecpar;
    switch (codec->codec_type) {
      case AVMEDIA_TYPE_VIDEO: {
        decoders.push_back(videoDecoder);
        // Each video stream overwrites these settings, so the last video stream of the file
        // decides them.
        Video.FrameWidth = codec->width;
        Video.FrameHeight = codec->height;
        AVRational ratio = stream->sample_aspect_ratio.num ? stream->sample_aspect_ratio
                                                           : codec->sample_aspect_ratio;
        // The output's size follows the picture as it shows, turned upright.
        if (Video.AutoRotate && TurnOfStream(stream).SwapsSides()) {
          std::swap(Video.FrameWidth, Video.FrameHeight);
          if (ratio.num) ratio = av_inv_q(ratio);
        }
        // Turns the sample aspect ratio into a display aspect ratio. 720x576 with 16/15 gives
        // 720*16/15/576 = 1.3333. With no sample ratio the result is width/height; with no size
        // and no ratio it falls back to 1.3333334.
        Video.FrameAspectRatio = av_q2d(ratio);
        if (Video.FrameWidth != 0 && Video.FrameHeight != 0) {
          Video.FrameAspectRatio =
              Video.FrameAspectRatio == 0.0
                  ? static_cast<double>(Video.FrameWidth) / Video.FrameHeight
                  : Video.FrameWidth * Video.FrameAspectRatio / Video.FrameHeight;
        } else if (Video.FrameAspectRatio == 0.0) {
          Video.FrameAspectRatio = 1.3333334;
        }
        // A negative, unknown format is stored as format 0.
        Video.FramePixelFormat = codec->format < 0 ? static_cast<AVPixelFormat>(0)
                                                   : static_cast<AVPixelFormat>(codec->format);
        AVRational rate = stream->r_frame_rate;
        AVRational average = stream->avg_frame_rate;
        if (rate.num > 0 && rate.den > 0 && average.num > 0 && average.den > 0 &&
            av_cmp_q(rate, average) != 0 && Control.Verbose >= 0)
          Log(llInfo, FormatText("Seems stream %d codec frame rate differs from container frame "
                             "rate: %2.2f (%d/%d) -> %2.2f (%d/%d)",
                             static_cast<int>(s), av_q2d(average), average.num, average.den,
                             av_q2d(rate), rate.num, rate.den));
        // r_frame_rate replaces the frame rate only when both its parts are positive; the average
        // rate is used only for the log line.
        if (rate.num > 0 && rate.den > 0) Video.FrameRate = rate;
        // Disabling video discards every video stream; otherwise a non-zero vdt value becomes the
        // discard level.
        if (Video.VideoDisable)
          stream->discard = AVDISCARD_ALL;
        else if (Inputs.VideoDiscard != 0)
          stream->discard = static_cast<AVDiscard>(Inputs.VideoDiscard);
        break;
      }
      case AVMEDIA_TYPE_AUDIO:
        decoders.push_back(audioDecoder);
        // As with video, the last audio stream sets these values.
        Audio.AudioChannels = codec->ch_layout.nb_channels;
        Audio.AudioSampleRate = codec->sample_rate;
        Audio.AudioSampleFormat = static_cast<AVSampleFormat>(codec->format);
        if (Audio.AudioDisable) stream->discard = AVDISCARD_ALL;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        decoders.push_back(subtitleDecoder);
        if (Subtitles.SubtitleDisable) stream->discard = AVDISCARD_ALL;
        break;
      case AVMEDIA_TYPE_DATA:
      case AVMEDIA_TYPE_ATTACHMENT:
      case AVMEDIA_TYPE_UNKNOWN:
        decoders.push_back(nullptr);
        break;
      default:
        // Any other media type ends the open with an exception, and the pending settings are still
        // reset.
        throw FFmpegException("invalid codec_type");
    }
  }

  // TotalDuration only grows here, so a longer earlier input or a -t value is kept.
  if (input->duration != AV_NOPTS_VALUE && input->duration > Timing.TotalDuration)
    Timing.TotalDuration = input->duration;

  InputDecoders.insert(InputDecoders.end(), decoders.begin(), decoders.end());
  // Without copyts the seek position is subtracted: itsoffset 0 and a position of 11400000 store
  // -11400000 for this input.
  Inputs.InputTsOffsets.push_back(Timing.CopyTs ? Inputs.InputTsOffset
                                                : Inputs.InputTsOffset - position);
  // The itsscale values given before this input move here and are padded with 0.0 or cut to the
  // stream count. Three streams and a pending list of two give {s0, s1, 0.0}.
  std::vector<double> scales = std::move(Inputs.NextInputTsScales);
  Inputs.NextInputTsScales.clear();
  scales.resize(input->nb_streams, 0.0);
  Inputs.InputTsScales.push_back(std::move(scales));
  if (Control.Verbose >= 0) av_dump_format(input.get(), InputFileCount(), fileName.c_str(), 0);
  // The list takes ownership of the context. Every earlier return has freed it through the smart
  // pointer instead.
  Inputs.InputFiles.push_back(std::move(input));
  return true;
}

void TCustomFFmpeg::OpenInputFile(const std::string& fileName) {
  // Throwing form of OpenInput, with its LastError as the message.
  if (!OpenInput(fileName)) throw FFmpegException(LastError);
}

}  // namespace engine
