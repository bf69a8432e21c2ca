// The run of a job: set-up, the packet loop over the inputs (or over the joined inputs one
// after another), draining, trailers, and the progress reports with their status line.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

#include "core/MainThread.h"
#include "engine/TranscodeSteps.h"
#include "enginebase/ErrorText.h"
#include "enginebase/FFmpegException.h"
#include "enginebase/InterruptRegistry.h"
#include "enginebase/LibraryBinding.h"
#include "enginebase/LocalFiles.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/time.h>
}

namespace engine {
namespace {

// A function-local static holds the one factory that SetPreviewWindowFactory stores and
// PreviewWindowFactory hands out; it is built on first use, so no other static's initialisation
// order matters.
TPreviewWindowFactory& PreviewFactorySlot() {
  static TPreviewWindowFactory factory;
  return factory;
}

// A blocking read of the main loop gives up when the job is asked to stop, or when the
// source has sent nothing for the job's time-out (checked only while a read is under way).
bool ReadGivesUp(void* owner) {
  // The owner is the job pointer that Transcode registers with ScopedInterruptCheck, so the cast
  // always meets a TCustomFFmpeg.
  auto* job = static_cast<TCustomFFmpeg*>(owner);
  if (job->StopRequested) return true;
  if (!TCustomFFmpeg::IoTimedOut(job)) return false;
  // The flag lets Loop tell a timed-out read from an ordinary end of input: after av_read_frame
  // returns it throws the time-out error instead of marking the file as ended.
  if (job->Run) job->Run->ReadTimedOut = true;
  return true;
}

// Serves both as "no recording time limit" in Timing.RecordingTime and as the IoStartTime value
// meaning no read is under way.
constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();

// The MaxFrames entry of a media type: video, audio, data, subtitle.
int FrameLimitIndex(AVMediaType type) {
  // Attachments and any other type not listed fall to the data entry, index 2.
  switch (type) {
    case AVMEDIA_TYPE_VIDEO:
      return 0;
    case AVMEDIA_TYPE_AUDIO:
      return 1;
    case AVMEDIA_TYPE_SUBTITLE:
      return 3;
    default:
      return 2;
  }
}

// Compares frames already written with the type's limit: with a video limit of 100, the check
// turns true once FrameNumber reaches 100, and ChooseInput then ends the whole loop.
bool ReachedFrameLimit(const TCustomFFmpeg& job, const TOutputStream& ost) {
  return ost.FrameNumber >= job.Timing.MaxFrames[FrameLimitIndex(OutputType(ost))];
}

// A decoder error; the packet is skipped unless the job exits on errors.
struct DecodeFailed {};

// The state of one run's packet loop. It keeps references to the job and to *job.Run, so both must
// outlive it; Transcode creates it only after every set-up step has succeeded.
class TranscodeRun {
 public:
  // Dereferences job.Run, so Transcode must have created the run state first; the sizes are taken
  // now for Finish's check that no input shrank.
  explicit TranscodeRun(TCustomFFmpeg& job) : job_(job), run_(*job.Run) {
    for (const FormatContextPtr& input : job_.Inputs.InputFiles)
      inputSizes_.push_back(LocalFileSize(input->url ? input->url : ""));
  }

  // `readsTimed`: the job's time-out applies to each read (a check that can interrupt the
  // read is registered for this thread).
  void Loop(bool readsTimed);
  // Call once, after Loop: it flushes decoders, drains encoders, checks input sizes, writes
  // trailers and sends the last progress report.
  void Finish();
  // Every stream of output `file` was given at least one frame.
  bool EveryStreamHasAFrame(int file) const;

 private:
  int ChooseInput(bool& limitReached);
  bool EndSegment();
  void HandlePacket(int fileIndex, AVPacket* packet);
  bool ProcessPacket(TInputStream& ist, const AVPacket* packet);
  // Audio and video: the packet's frames, each timed and fed to the outputs.
  void Decode(TInputStream& ist, const AVPacket* packet);
  void DecodeSubtitle(TInputStream& ist, const AVPacket* packet);
  void FeedOutputs(TInputStream& ist, AVFrame* frame);
  void FeedEncoders(TInputStream& ist, AVFrame* frame);
  void CopyPacket(TOutputStream& ost, TInputStream& ist, const AVPacket* packet);
  void DrainEncoders();
  // Pointer difference into run_.Inputs, so it is valid only for references into that vector,
  // which is never resized during the run.
  int IndexOf(const TInputStream& ist) const { return static_cast<int>(&ist - run_.Inputs.data()); }

  // The size of each local input file when the run started (-1: none).
  std::vector<int64_t> inputSizes_;
  TCustomFFmpeg& job_;
  TTranscodeState& run_;
  // Time of the last progress report in av_gettime_relative microseconds; Loop compares against it
  // to space reports by ProgressIntervalUs.
  int64_t lastReport_ = 0;
};

// In join mode the answer is the current segment, since output entry k is fed by input k.
// Otherwise the chosen file is the one whose stream has the smallest input time (InputSync) or the
// smallest output position, skipping streams past the recording time and files that just returned
// EAGAIN. Returns -1 when no stream qualifies or when a frame limit was hit.
int TranscodeRun::ChooseInput(bool& limitReached) {
  limitReached = false;
  if (job_.Output.JoinMode) {
    const int first = run_.CurrentSegment * run_.SegmentSize;
    for (int i = first; i < first + run_.SegmentSize; ++i)
      if (ReachedFrameLimit(job_, run_.Outputs[i])) {
        limitReached = true;
        return -1;
      }
    return run_.CurrentSegment;
  }
  // Sentinels larger than any real position, so the first eligible stream always lowers them.
  double iptsMin = 1e100, optsMin = 1e100;
  int chosen = -1;
  for (const TOutputStream& ost : run_.Outputs) {
    const TInputStream& ist = run_.Inputs[ost.SourceIndex];
    const TInputFileState& file = run_.Files[ist.FileIndex];
    if (ist.PastRecordingTime || file.NoPacket) continue;
    const double opts = OutputPosition(ost);
    const double ipts = static_cast<double>(ist.Pts);
    // Files already at their end can no longer be chosen, but their streams still reach the
    // frame-limit check below.
    if (!file.EofReached) {
      if (ipts < iptsMin) {
        iptsMin = ipts;
        if (job_.Timing.InputSync) chosen = ist.FileIndex;
      }
      if (opts < optsMin) {
        optsMin = opts;
        if (!job_.Timing.InputSync) chosen = ist.FileIndex;
      }
    }
    if (ReachedFrameLimit(job_, ost)) {
      limitReached = true;
      return -1;
    }
  }
  return chosen;
}

void TranscodeRun::Loop(bool readsTimed) {
  job_.TimerStart = av_gettime_relative();
  lastReport_ = job_.TimerStart;
  // Every file starts eligible; NoPacket only marks files that answered EAGAIN since the last
  // packet arrived.
  for (auto& file : run_.Files) file.NoPacket = false;
  run_.NoPacketCount = 0;
  AVPacket* packet = run_.Packet.get();
  while (!job_.StopRequested) {
    bool limitReached = false;
    const int fileIndex = ChooseInput(limitReached);
    if (limitReached) break;
    if (fileIndex < 0) {
      // No eligible file and no file waiting on EAGAIN means every input has ended or passed the
      // recording time. If some files were only waiting, their marks are cleared and the loop
      // retries after 10 ms.
      if (job_.Output.JoinMode || run_.NoPacketCount == 0) break;
      for (auto& file : run_.Files) file.NoPacket = false;
      run_.NoPacketCount = 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    // Only the first output file's write position is measured against LimitFileSize.
    if (job_.Output.LimitFileSize > 0 && job_.Output.OutputFiles[0]->pb &&
        avio_tell(job_.Output.OutputFiles[0]->pb) >= job_.Output.LimitFileSize)
      break;
    AVFormatContext* input = job_.Inputs.InputFiles[fileIndex].get();
    // IoStartTime is set only for timed reads, so the registered check can count a read as stalled
    // only here; resetting it to kNoLimit right after ends the time-out window.
    if (readsTimed) job_.IoStartTime = av_gettime_relative();
    const int code = av_read_frame(input, packet);
    job_.IoStartTime = kNoLimit;
    // A source that stalled is not at its end, although the demuxer may take it for one
    // once its buffered packets are out, or skip a playlist's segment: the output would
    // look complete.
    if (run_.ReadTimedOut && !job_.StopRequested)
      throw FFmpegException(std::string(input->url ? input->url : "") +
                            ": connecting/reading/writing timeout");
    // In join mode an EAGAIN retries the same segment at once; otherwise the file is marked and
    // another file is chosen, or Loop waits if all are marked.
    if (code == AVERROR(EAGAIN)) {
      if (!job_.Output.JoinMode) {
        run_.Files[fileIndex].NoPacket = true;
        ++run_.NoPacketCount;
      }
      continue;
    }
    // Any other negative code ends that file: join mode moves to the next segment (or stops after
    // the last), Shortest stops the whole run at the first ending input, otherwise the other
    // inputs go on.
    if (code < 0) {
      run_.Files[fileIndex].EofReached = true;
      if (job_.Output.JoinMode) {
        if (EndSegment()) break;
        continue;
      }
      if (job_.Timing.Shortest) break;
      continue;
    }
    // A packet arrived, so files that were waiting on EAGAIN become eligible again.
    for (auto& file : run_.Files) file.NoPacket = false;
    run_.NoPacketCount = 0;
    HandlePacket(fileIndex, packet);
    // The one packet buffer from the run state is reused by the next read, so its data is released
    // here.
    av_packet_unref(packet);
    const int64_t now = av_gettime_relative();
    if (now - lastReport_ > job_.ProgressIntervalUs) {
      lastReport_ = now;
      ReportProgress(job_, fileIndex, false);
    }
  }
}

// Steps run in a fixed order: dump, stream filter, damage warning, file offset, time scale, jump
// correction, recording-time cut, then decoding or copying.
void TranscodeRun::HandlePacket(int fileIndex, AVPacket* packet) {
  AVFormatContext* input = job_.Inputs.InputFiles[fileIndex].get();
  const TInputFileState& file = run_.Files[fileIndex];
  if (job_.Control.PacketDump)
    av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, packet, job_.Control.HexDump,
                     input->streams[packet->stream_index]);
  // Streams that appeared after the run started, or that no output uses.
  if (packet->stream_index >= file.StreamCount) return;
  TInputStream& ist = run_.Inputs[file.FirstStream + packet->stream_index];
  if (ist.Discard) return;

  // Damage the demuxer found itself: said once per stream, since the decoder may hide it
  // (newer decoders conceal such packets without an error).
  if ((packet->flags & AV_PKT_FLAG_CORRUPT) && !ist.ShowedCorruptWarning &&
      job_.Control.Verbose >= 0) {
    ist.ShowedCorruptWarning = true;
    JobLog(job_, llWarning,
           FormatText("Damaged data in input stream #%d.%d (%s): what can be read is converted",
                      ist.FileIndex, ist.Index,
                      MediaTypeName(ist.Stream->codecpar->codec_type).c_str()));
  }

  const AVRational timeBase = ist.Stream->time_base;
  // The file offset is kept in microseconds and rescaled to the stream's time base: 1,000,000 µs
  // with a 1/90000 base adds 90000 ticks.
  const int64_t offset =
      av_rescale_q(job_.Inputs.InputTsOffsets[fileIndex], AV_TIME_BASE_Q, timeBase);
  if (packet->dts != AV_NOPTS_VALUE) packet->dts += offset;
  if (packet->pts != AV_NOPTS_VALUE) packet->pts += offset;
  // Scaling happens after the offset is added, so the offset is scaled too: dts 1000 plus offset
  // 500 with scale 2 gives 3000.
  const auto& scales = job_.Inputs.InputTsScales[fileIndex];
  if (packet->stream_index < static_cast<int>(scales.size()) && scales[packet->stream_index] != 0.0) {
    const double scale = scales[packet->stream_index];
    if (packet->dts != AV_NOPTS_VALUE) packet->dts = std::llround(packet->dts * scale);
    if (packet->pts != AV_NOPTS_VALUE) packet->pts = std::llround(packet->pts * scale);
  }

  // A format that allows jumps in its time stamps: a jump moves the file's offset, so
  // that the output continues smoothly.
  if (packet->dts != AV_NOPTS_VALUE && ist.NextPts != kNoTimestamp &&
      (input->iformat->flags & AVFMT_TS_DISCONT) && !job_.Timing.CopyTs) {
    const int64_t dts = av_rescale_q(packet->dts, timeBase, AV_TIME_BASE_Q);
    const int64_t delta = dts - ist.NextPts;
    // DtsDeltaThreshold is in seconds, hence the factor 1000000. With a threshold of 10 s, a dts
    // 20 s ahead of NextPts gives delta 20,000,000 µs; a dts earlier than the stream's current
    // time triggers the correction whatever its size.
    if (std::llabs(delta) > static_cast<int64_t>(job_.Timing.DtsDeltaThreshold * 1000000) ||
        dts + 1 < ist.Pts) {
      // The changed offset applies to this file's later packets; this packet, already offset with
      // the old value, is shifted directly below.
      job_.Inputs.InputTsOffsets[fileIndex] -= delta;
      if (job_.Control.Verbose > 2)
        JobLog(job_, llVerbose,
               FormatText("timestamp discontinuity %lld, new offset= %lld",
                          static_cast<long long>(delta),
                          static_cast<long long>(job_.Inputs.InputTsOffsets[fileIndex])));
      const int64_t shift = av_rescale_q(delta, AV_TIME_BASE_Q, timeBase);
      packet->dts -= shift;
      if (packet->pts != AV_NOPTS_VALUE) packet->pts -= shift;
    }
  }

  // The cut is at StartTime plus RecordingTime in microseconds. The stream is marked so
  // ChooseInput ignores it, while other streams carry on until they reach it too.
  if (job_.Timing.RecordingTime != kNoLimit) {
    const int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (stamp != AV_NOPTS_VALUE &&
        av_compare_ts(stamp, timeBase, job_.Timing.RecordingTime + job_.Timing.StartTime,
                      AV_TIME_BASE_Q) >= 0) {
      ist.PastRecordingTime = true;
      return;
    }
  }

  // A failed decode either ends the run (ExitOnError) or is logged while the loop continues with
  // the next packet.
  if (!ProcessPacket(ist, packet)) {
    const std::string text =
        FormatText("Error while decoding stream #%d.%d (%s)", ist.FileIndex, ist.Index,
                   MediaTypeName(ist.Stream->codecpar->codec_type).c_str());
    if (job_.Control.ExitOnError) throw FFmpegException(text);
    if (job_.Control.Verbose >= 0) JobLog(job_, llVerbose, text);
  }
}

// A null packet means flush. NextPts is seeded from Pts the first time; afterwards each packet's
// dts, in microseconds, resets both Pts and NextPts. Returns false only when a decoder error was
// caught.
bool TranscodeRun::ProcessPacket(TInputStream& ist, const AVPacket* packet) {
  if (ist.NextPts == kNoTimestamp) ist.NextPts = ist.Pts;
  const AVRational timeBase = ist.Stream->time_base;
  if (packet && packet->dts != AV_NOPTS_VALUE)
    ist.NextPts = ist.Pts = av_rescale_q(packet->dts, timeBase, AV_TIME_BASE_Q);
  const AVCodecParameters* params = ist.Stream->codecpar;

  // Without decoding, NextPts is advanced by the packet's expected length: an audio frame of 1152
  // samples at 44100 Hz adds 26122 µs, a video packet with no duration at 25 fps adds 40000 µs.
  if (!ist.DecodingNeeded) {
    if (!packet) return true;
    ist.Pts = ist.NextPts;
    if (params->codec_type == AVMEDIA_TYPE_AUDIO && params->sample_rate > 0 && params->frame_size > 0) {
      ist.NextPts += 1000000LL * params->frame_size / params->sample_rate;
    } else if (packet->duration > 0) {
      ist.NextPts += av_rescale_q(packet->duration, timeBase, AV_TIME_BASE_Q);
    } else if (params->codec_type == AVMEDIA_TYPE_VIDEO) {
      const AVRational rate = ist.Stream->avg_frame_rate.num ? ist.Stream->avg_frame_rate
                                                             : ist.Stream->r_frame_rate;
      if (rate.num > 0 && rate.den > 0) ist.NextPts += 1000000LL * rate.den / rate.num;
    }
    // Copied packets before StartTime are dropped; with no start time every packet is copied.
    if (job_.Timing.StartTime == 0 || ist.Pts >= job_.Timing.StartTime)
      for (TOutputStream& ost : run_.Outputs)
        if (ost.SourceIndex == IndexOf(ist) && ost.StreamCopy && ost.Active)
          CopyPacket(ost, ist, packet);
    return true;
  }

  // Only DecodeFailed becomes a false result; FFmpegException and other errors from decoding,
  // filtering or encoding propagate and end the run.
  try {
    switch (params->codec_type) {
      case AVMEDIA_TYPE_VIDEO:
      case AVMEDIA_TYPE_AUDIO:
        Decode(ist, packet);
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        DecodeSubtitle(ist, packet);
        break;
      default:
        break;
    }
  } catch (const DecodeFailed&) {
    return false;
  }
  // Outputs that copy a stream another output decodes get its packets as they are.
  if (packet && (job_.Timing.StartTime == 0 || ist.Pts >= job_.Timing.StartTime))
    for (TOutputStream& ost : run_.Outputs)
      if (ost.SourceIndex == IndexOf(ist) && ost.StreamCopy && ost.Active) CopyPacket(ost, ist, packet);
  return true;
}

// Sends the packet, then takes every frame the decoder has ready. A null packet starts draining
// once; DecoderDrained keeps a second flush from being sent.
void TranscodeRun::Decode(TInputStream& ist, const AVPacket* packet) {
  AVCodecContext* decoder = ist.Decoder.get();
  if (!packet && ist.DecoderDrained) return;
  int code = avcodec_send_packet(decoder, packet);
  if (!packet) ist.DecoderDrained = true;
  // EAGAIN and EOF on sending are not failures: frames still waiting are taken below.
  if (code < 0 && code != AVERROR_EOF && code != AVERROR(EAGAIN)) throw DecodeFailed{};
  const bool video = decoder->codec_type == AVMEDIA_TYPE_VIDEO;
  // Run->Decoded is one frame buffer shared by all streams, unreferenced after each frame is fed
  // on.
  AVFrame* frame = run_.Decoded.get();
  int frames = 0;
  for (;;) {
    code = avcodec_receive_frame(decoder, frame);
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) break;
    if (code < 0) throw DecodeFailed{};
    // The warning is shown once per stream at Verbose 1 and for every such packet above Verbose 1.
    if (++frames > 1 && packet && video &&
        (job_.Control.Verbose > 1 || (job_.Control.Verbose > 0 && !ist.ShowedMultiPacketWarning))) {
      JobLog(job_, llError, FormatText("Multiple frames in a packet from stream %d", packet->stream_index));
      ist.ShowedMultiPacketWarning = true;
    }
    // Each frame first takes the predicted time; video may replace it with the corrector's choice
    // and audio with the frame's own timestamp.
    ist.Pts = ist.NextPts;
    if (video) {
      const int64_t best = ist.Corrector.Correct(frame->pts, frame->pkt_dts);
      if (best != kNoTimestamp)
        ist.Pts = ist.NextPts = av_rescale_q(best, ist.Stream->time_base, AV_TIME_BASE_Q);
      const AVRational rate = decoder->framerate.num > 0        ? decoder->framerate
                              : ist.Stream->avg_frame_rate.num ? ist.Stream->avg_frame_rate
                                                               : ist.Stream->r_frame_rate;
      // repeat_pict adds half-frames: at 30000/1001, 1000000 × 1001 × 2 / 60000 gives 33366 µs for
      // a plain frame and 50050 µs with repeat_pict 1.
      if (rate.num > 0 && rate.den > 0)
        ist.NextPts += 1000000LL * rate.den * (2 + frame->repeat_pict) / (2LL * rate.num);
    } else if (frame->sample_rate > 0) {
      // A decoder that works on several packets at once (FLAC's threads) hands a frame
      // over after the packets behind it were read: the frame's own time places it.
      if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
        ist.Pts = av_rescale_q(frame->best_effort_timestamp, ist.Stream->time_base,
                               AV_TIME_BASE_Q);
      // The next time follows from the sample count: 1024 samples at 48000 Hz add 21333 µs.
      ist.NextPts = ist.Pts + 1000000LL * frame->nb_samples / frame->sample_rate;
    }
    FeedOutputs(ist, frame);
    av_frame_unref(frame);
  }
}

// Subtitles are not flushed at the end. The clone is freed right after decoding; a failed clone
// throws FFmpegException, which is not caught as a decode error and so ends the run.
void TranscodeRun::DecodeSubtitle(TInputStream& ist, const AVPacket* packet) {
  if (!packet) return;
  AVSubtitle subtitle{};
  int got = 0;
  AVPacket* copy = av_packet_clone(packet);
  if (!copy) throw FFmpegException("Out of memory");
  const int code = avcodec_decode_subtitle2(ist.Decoder.get(), &subtitle, &got, copy);
  av_packet_free(&copy);
  if (code < 0) throw DecodeFailed{};
  if (!got) return;
  // Frees the decoded subtitle on every way out of this method, including exceptions thrown by
  // SubtitleOut.
  struct SubtitleFree {
    AVSubtitle& s;
    ~SubtitleFree() { avsubtitle_free(&s); }
  } freeSubtitle{subtitle};
  ist.Pts = ist.NextPts;
  // Subtitles before the start time are decoded but not written, so the decoder still sees every
  // packet.
  if (job_.Timing.StartTime != 0 && ist.Pts < job_.Timing.StartTime) return;
  const int64_t pts = packet->pts == AV_NOPTS_VALUE ? kNoTimestamp : packet->pts;
  for (TOutputStream& ost : run_.Outputs)
    if (ost.SourceIndex == IndexOf(ist) && ost.Active) {
      if (ost.EncodingNeeded) {
        // The struct copy shares the rect pointers with the original, so they are freed once, by
        // freeSubtitle; only the copy's own fields change per output.
        AVSubtitle working = subtitle;  // the writes adjust the display times
        SubtitleOut(job_, ost, ist, &working, pts);
      }
    }
}

// Preprocesses the frame, paces the run when rate emulation is on, drops frames before the start
// time, then either pushes video through the stream's filter graph or passes the frame straight to
// the encoders.
void TranscodeRun::FeedOutputs(TInputStream& ist, AVFrame* frame) {
  const AVMediaType type = ist.Stream->codecpar->codec_type;
  if (type == AVMEDIA_TYPE_VIDEO) frame = PreprocessVideoFrame(job_, ist, frame);
  if (type == AVMEDIA_TYPE_AUDIO) ApplyAudioHookAndVolume(job_, ist, frame);
  if (job_.Timing.RateEmulation) {
    // Rate emulation waits until wall time since the stream's start catches up: Pts 2,000,000 µs
    // with 1,500,000 µs elapsed sleeps 500 ms; lags of 1 ms or less do not sleep.
    const int64_t elapsed = av_gettime_relative() - ist.Start;
    if (ist.Pts - elapsed > 1000)
      std::this_thread::sleep_for(std::chrono::milliseconds((ist.Pts - elapsed) / 1000));
  }
  if (job_.Timing.StartTime != 0 && ist.Pts < job_.Timing.StartTime) return;
  if (type == AVMEDIA_TYPE_VIDEO && ist.FilterGraph) {
    // The filter source gets the microsecond time as pts; each filtered frame's pts is converted
    // back from the sink's time base into ist.Pts.
    frame->pts = ist.Pts;
    // KEEP_REF leaves the frame's reference with the caller, which Decode releases after this
    // returns.
    if (av_buffersrc_add_frame_flags(ist.FilterSource, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
      throw FFmpegException("Error while filtering");
    AVFrame* filtered = run_.Filtered.get();
    while (av_buffersink_get_frame(ist.FilterSink, filtered) >= 0) {
      if (filtered->pts != AV_NOPTS_VALUE)
        ist.Pts = av_rescale_q(filtered->pts, av_buffersink_get_time_base(ist.FilterSink),
                               AV_TIME_BASE_Q);
      for (TOutputStream& ost : run_.Outputs)
        if (ost.SourceIndex == IndexOf(ist) && ost.EncodingNeeded && filtered->sample_aspect_ratio.num)
          ost.Encoder->sample_aspect_ratio = filtered->sample_aspect_ratio;
      FeedEncoders(ist, filtered);
      av_frame_unref(filtered);
    }
    return;
  }
  FeedEncoders(ist, frame);
}

// Only audio and video encoders are fed here; subtitles go through DecodeSubtitle, and any other
// encoder type throws.
void TranscodeRun::FeedEncoders(TInputStream& ist, AVFrame* frame) {
  for (TOutputStream& ost : run_.Outputs) {
    if (ost.SourceIndex != IndexOf(ist) || !ost.EncodingNeeded || !ost.Active) continue;
    switch (ost.Encoder->codec_type) {
      case AVMEDIA_TYPE_AUDIO:
        AudioOut(job_, ost, ist, frame);
        break;
      case AVMEDIA_TYPE_VIDEO: {
        const int size = VideoOut(job_, ost, ist, frame);
        // Video statistics are written only when a file name is set and the frame produced encoded
        // data.
        if (!job_.Control.VstatsFileName.empty() && size > 0) WriteVideoStats(job_, ost, size);
        break;
      }
      default:
        throw FFmpegException("invalid codec_type");
    }
  }
}

// Until the first packet is written, packets that are not key frames are skipped unless
// CopyInitialNonKeyframes is set. Timestamps are rescaled to the output time base less the start
// offset; a missing dts takes the stream's current time.
void TranscodeRun::CopyPacket(TOutputStream& ost, TInputStream& ist, const AVPacket* packet) {
  if (ost.FrameNumber == 0 && !(packet->flags & AV_PKT_FLAG_KEY) &&
      !job_.Timing.CopyInitialNonKeyframes)
    return;
  const AVMediaType type = ist.Stream->codecpar->codec_type;
  if (type == AVMEDIA_TYPE_AUDIO) job_.AudioBytes += packet->size;
  if (type == AVMEDIA_TYPE_VIDEO) {
    job_.VideoBytes += packet->size;
    // SyncOpts advances once per copied video packet and is carried into the next segment by
    // EndSegment.
    ++ost.SyncOpts;
  }
  PacketPtr out(av_packet_clone(packet));
  if (!out) throw FFmpegException("Out of memory");
  const AVRational in = ist.Stream->time_base;
  const AVRational target = ost.Stream->time_base;
  const int64_t startOffset = av_rescale_q(job_.Timing.StartTime, AV_TIME_BASE_Q, target);
  out->pts = packet->pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE
                                           : av_rescale_q(packet->pts, in, target) - startOffset;
  out->dts = (packet->dts == AV_NOPTS_VALUE ? av_rescale_q(ist.Pts, AV_TIME_BASE_Q, target)
                                            : av_rescale_q(packet->dts, in, target)) -
             startOffset;
  // Joined segments and rounding must never make the copied stream go back in time.
  if (ost.LastDts != kNoTimestamp && out->dts <= ost.LastDts) {
    // Example: LastDts 100 and a new dts of 100 gives shift 1, so dts becomes 101 and pts is
    // raised to at least 101.
    const int64_t shift = ost.LastDts + 1 - out->dts;
    out->dts += shift;
    if (out->pts != AV_NOPTS_VALUE) out->pts = std::max(out->pts, out->dts);
  }
  ost.LastDts = out->dts;
  out->duration = av_rescale_q(packet->duration, in, target);
  WriteFrame(job_, ost, out.get());
  // The count lets later non-key packets through and is what the frame limits and
  // EveryStreamHasAFrame read.
  ++ost.FrameNumber;
}

// Flushes the finished input's decoders, takes the furthest end among its outputs, hands counters
// and buffered samples to the next segment's outputs, and offsets the next input so its time
// continues: an end of 12.5 s adds 12,500,000 µs. Returns true after the last input.
bool TranscodeRun::EndSegment() {
  const int segment = run_.CurrentSegment;
  for (TInputStream& ist : run_.Inputs) {
    if (ist.FileIndex != segment || !ist.DecodingNeeded) continue;
    ProcessPacket(ist, nullptr);
    ist.FlushedInJoin = true;
  }
  const int size = run_.SegmentSize;
  const bool last = segment + 1 >= job_.InputFileCount();
  double end = 0.0;
  for (int j = 0; j < size; ++j) {
    TOutputStream& ended = run_.Outputs[segment * size + j];
    end = std::max(end, OutputPosition(ended));
    if (last) continue;
    // The shared encoders carry on: the next segment continues their counters, and the
    // samples still waiting for a whole encoder frame.
    TOutputStream& next = run_.Outputs[(segment + 1) * size + j];
    next.SyncOpts = ended.SyncOpts;
    next.FrameNumber = ended.FrameNumber;
    next.LastDts = ended.LastDts;
    next.WrittenEnd = ended.WrittenEnd;
    // Samples still waiting for a whole encoder frame move to the next segment's stream; the ended
    // stream is made inactive so nothing more is written through it.
    std::swap(next.Fifo, ended.Fifo);
    ended.Active = false;
  }
  if (last) return true;
  job_.Inputs.InputTsOffsets[segment + 1] += std::llround(end * 1000000);
  run_.CurrentSegment = segment + 1;
  return false;
}

// Drains each encoding output's audio or video encoder; streams without an encoder and other types
// are passed over.
void TranscodeRun::DrainEncoders() {
  for (TOutputStream& ost : run_.Outputs) {
    if (!ost.EncodingNeeded || !ost.Encoder) continue;
    // In join mode the shared encoders are drained once, through the current segment.
    if (job_.Output.JoinMode && ost.FileIndex != run_.CurrentSegment) continue;
    const AVMediaType type = ost.Encoder->codec_type;
    if (type == AVMEDIA_TYPE_AUDIO)
      DrainAudio(job_, ost);
    else if (type == AVMEDIA_TYPE_VIDEO)
      DrainVideo(job_, ost);
  }
}

// A file with no output streams counts as complete.
bool TranscodeRun::EveryStreamHasAFrame(int file) const {
  for (const TOutputStream& ost : run_.Outputs) {
    if (ost.FileIndex != file) continue;
    // Audio frames are counted by their timestamps, pictures and copied packets by number.
    const bool audio = OutputType(ost) == AVMEDIA_TYPE_AUDIO && !ost.StreamCopy;
    if (ost.FrameNumber == 0 && !(audio && ost.LastDts != kNoTimestamp)) return false;
  }
  return true;
}

// Decoder flushes come before encoder drains so the last decoded frames are encoded; inputs
// flushed by EndSegment in join mode are not flushed twice.
void TranscodeRun::Finish() {
  for (TInputStream& ist : run_.Inputs)
    if (ist.DecodingNeeded && !ist.FlushedInJoin) ProcessPacket(ist, nullptr);
  DrainEncoders();
  // An input cut short while it was read ends early with no error of its own: the output
  // would look complete but hold only the start.
  for (size_t i = 0; i < job_.Inputs.InputFiles.size() && i < inputSizes_.size(); ++i) {
    const char* name = job_.Inputs.InputFiles[i]->url ? job_.Inputs.InputFiles[i]->url : "";
    const int64_t now = LocalFileSize(name);
    // A size of -1 on either side skips the check; only a shrink is an error, growth is allowed.
    if (inputSizes_[i] >= 0 && now >= 0 && now < inputSizes_[i])
      throw FFmpegException(
          std::string(name) + ": the file became shorter while it was converted (" +
          std::to_string(now) + " of " + std::to_string(inputSizes_[i]) + " bytes are left)");
  }
  // In join mode every output entry is the same context, so its trailer is written once.
  const int outputs = job_.Output.JoinMode ? 1 : job_.OutputFileCount();
  for (int o = 0; o < outputs; ++o) {
    const int code = av_write_trailer(job_.Output.OutputFiles[o]);
    if (code < 0) throw FFmpegException("av_write_trailer(): " + ErrorCodeText(code));
    // Readable to its end: the file takes its name when it is closed. A job stopped
    // before every stream of the file had a frame is kept by nobody: such a file is
    // unreadable or without its picture. A file that is kept must read back whole.
    const bool keep = !job_.StopRequested || job_.Output.JoinMode || EveryStreamHasAFrame(o);
    if (keep) CheckWrittenOutput(job_, o);
    if (TOutputTarget* target = job_.OutputTargetOf(job_.Output.OutputFiles[o]))
      target->Complete = keep;
  }
  // The closing report passes -1 as the file index and last as true.
  ReportProgress(job_, -1, true);
}

}  // namespace

void SetPreviewWindowFactory(TPreviewWindowFactory factory) {
  PreviewFactorySlot() = std::move(factory);
}
TPreviewWindowFactory PreviewWindowFactory() { return PreviewFactorySlot(); }

// Builds the status line from the first active video output (frame, fps, quality, histogram,
// PSNR), takes the smallest positive position of the active outputs as time, and sends it to
// ProgressLink or the log. Returns without a report while that video output has written no frame.
void ReportProgress(TCustomFFmpeg& job, int fileIndex, bool last) {
  TTranscodeState& run = *job.Run;
  AVFormatContext* first = job.Output.OutputFiles.empty() ? nullptr : job.Output.OutputFiles[0];
  int64_t size = 0;
  if (first && first->pb) {
    // The total size is preferred; when avio_size fails, the current write position is used.
    size = avio_size(first->pb);
    if (size < 0) size = avio_tell(first->pb);
  }
  std::string line;
  double time = 1e10;
  bool videoSeen = false;
  int frameNumber = -1, fps = -1;
  float quality = -1.0f;
  static std::mutex histogramLock;
  static int histogram[52] = {0};
  for (const TOutputStream& ost : run.Outputs) {
    // Copied streams and streams with no quality yet report -1.
    const double q = ost.StreamCopy || ost.LastQuality < 0 ? -1.0 : ost.LastQuality / 118.0;
    const bool video = OutputType(ost) == AVMEDIA_TYPE_VIDEO;
    // Video streams after the first add only their quality to the line.
    if (videoSeen && video) line += FormatText("q=%2.1f ", q);
    if (!videoSeen && video && ost.Active) {
      if (ost.FrameNumber < 1) return;
      frameNumber = ost.FrameNumber;
      const double seconds = (av_gettime_relative() - job.TimerStart) / 1000000.0;
      // Rounded frames per second: 250 frames over 10 s gives 25; during the first second it shows
      // 0.
      fps = seconds > 1 ? static_cast<int>(frameNumber / seconds + 0.5) : 0;
      quality = static_cast<float>(q);
      line += FormatText("frame=%5d fps=%3d q=%3.1f ", frameNumber, fps, q);
      if (last) line += "L";
      if (job.Control.QpHistogram) {
        std::lock_guard<std::mutex> lock(histogramLock);
        // The histogram is a static shared by every job in the process and never reset, hence the
        // mutex. Only its first 32 buckets are printed, each as one hex digit of log2(count + 1):
        // a count of 15 prints 4.
        const int bucket = static_cast<int>(std::lround(q));
        if (bucket >= 0 && bucket < 52) ++histogram[bucket];
        for (int i = 0; i < 32; ++i)
          line += FormatText("%X", static_cast<int>(std::lround(std::log2(histogram[i] + 1))));
      }
      if (ost.HasPsnr && ost.Encoder && ost.Encoder->width > 0) {
        const double pixels = static_cast<double>(ost.Encoder->width) * ost.Encoder->height;
        double errorSum = 0, scaleSum = 0;
        line += "PSNR=";
        for (int p = 0; p < 3; ++p) {
          // The last report uses the total error over all frames, with the scale multiplied by the
          // frame count; other reports use the latest frame. The two chroma planes get a quarter
          // of the luma scale, and 1e-30 keeps log10 away from zero.
          double error = last ? static_cast<double>(ost.TotalError[p]) : ost.LastError[p];
          double scale = pixels * 255.0 * 255.0 * (last ? frameNumber : 1);
          if (p) scale /= 4;
          errorSum += error;
          scaleSum += scale;
          line += FormatText("%c:%2.2f ", "YUV"[p], -10.0 * std::log10(error / scale + 1e-30));
        }
        line += FormatText("*:%2.2f ", -10.0 * std::log10(errorSum / scaleSum + 1e-30));
      }
      videoSeen = true;
    }
    if (!ost.Active) continue;
    const double position = OutputPosition(ost);
    if (position < time && position > 0) time = position;
  }
  // Time is clamped to at least 0.01 s so the division cannot be by zero: 1,000,000 bytes over 10
  // s gives 800 kbit/s.
  if (time < 0.01) time = 0.01;
  if (time >= 1e10) time = 0.01;
  if (job.ProgressLink || job.Control.Verbose > 0 || last) {
    const double bitRate = static_cast<double>(size) * 8 / time / 1000.0;
    line += FormatText("size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s", size / 1024.0, time, bitRate);
    if (job.FramesDuplicated || job.FramesDropped) {
      line += FormatText(" dup=%d drop=%d", job.FramesDuplicated, job.FramesDropped);
      // With a progress callback, a line whose dup or drop count changed is also logged once.
      if (job.DupDropChanged && job.Control.Verbose >= 0 && job.ProgressLink) {
        job.DupDropChanged = false;
        JobLog(job, llVerbose, line);
      }
    }
    // The callback receives the time in microseconds and the total duration, which JoinSetup sets
    // to -1 when unknown.
    if (job.ProgressLink)
      job.ProgressLink(job, fileIndex, frameNumber, fps, quality, static_cast<float>(bitRate), size,
                       static_cast<int64_t>(time * 1000000), job.Timing.TotalDuration);
    else if (job.Control.Verbose >= 0)
      JobLog(job, llVerbose, line);
  }
  if (last && job.Control.Verbose >= 0) {
    // The overhead is the file size beyond the counted payload bytes, as a percentage of that
    // payload.
    const double raw = static_cast<double>(job.VideoBytes + job.AudioBytes + job.ExtraBytes);
    JobLog(job, llVerbose,
           FormatText("video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\r\n",
                      job.VideoBytes / 1024.0, job.AudioBytes / 1024.0, job.ExtraBytes / 1024.0,
                      raw > 0 ? 100.0 * (size - raw) / raw : 0.0));
  }
}

// Allocates the run's frame and packet buffers, runs the set-up steps, the packet loop and the
// finish, and releases the run state on every path. Finished is set only when the job was not
// asked to stop.
void TCustomFFmpeg::Transcode() {
  Finished = false;
  Run = std::make_unique<TTranscodeState>();
  Run->Decoded.reset(av_frame_alloc());
  Run->Filtered.reset(av_frame_alloc());
  Run->AudioFrame.reset(av_frame_alloc());
  Run->Packet.reset(av_packet_alloc());
  Run->Encoded.reset(av_packet_alloc());
  // Any failed allocation releases the buffers already made before throwing.
  if (!Run->Decoded || !Run->Filtered || !Run->AudioFrame || !Run->Packet || !Run->Encoded) {
    ReleaseRunState();
    throw FFmpegException("av_mallocz fail");
  }
  try {
    // The set-up steps run in this fixed order before TranscodeRun is built, since its constructor
    // reads the input files and the run state.
    BuildInputStreams(*this);
    BuildOutputStreams(*this);
    OpenEncoders(*this);
    OpenDecoders(*this);
    InitialiseInputTimes(*this);
    CopyMetadataAndChapters(*this);
    WriteHeaders(*this);
    LogStreamMapping(*this);
    TranscodeRun run(*this);
    {
      // A blocking read gives up when the job is asked to stop or its source stalls; the
      // drain and the trailers after the loop must not.
      std::unique_ptr<ScopedInterruptCheck> stopCheck;
      // The interrupt check is registered only off the main thread; on the main thread reads are
      // untimed. Its scope ends before Finish, so draining and trailers cannot be cut short by it.
      if (!core::MainThread::IsMainThread())
        stopCheck = std::make_unique<ScopedInterruptCheck>(this, &ReadGivesUp);
      run.Loop(stopCheck != nullptr);
    }
    run.Finish();
    SettleCompleteOutputs();
  } catch (...) {
    ReleaseRunState();
    throw;
  }
  ReleaseRunState();
  // A stop request leaves Finished false even when the loop ran to its end.
  Finished = !StopRequested;
}

// Sums the input durations into TotalDuration (-1 when none is known) and repeats the first output
// context until there is one output entry per input, as ChooseInput and EndSegment index outputs
// by segment. Needs at least one output file.
void TCustomFFmpeg::JoinSetup() {
  if (!Output.JoinMode) return;
  int64_t sum = 0;
  // Saturating: corrupt durations must not wrap the total into a negative one.
  for (const auto& input : Inputs.InputFiles)
    if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
      sum = input->duration > std::numeric_limits<int64_t>::max() - sum
                ? std::numeric_limits<int64_t>::max()
                : sum + input->duration;
  // Example: inputs of 10 s and 20 s give 30,000,000 µs; inputs with unknown or zero durations
  // alone give -1.
  Timing.TotalDuration = sum == 0 ? -1 : sum;
  // One output entry per input: entry k is the segment fed by input k.
  while (OutputFileCount() < InputFileCount()) Output.OutputFiles.push_back(Output.OutputFiles[0]);
}

// Does nothing when Run is already empty, so Transcode's failure paths may call it. Statistics
// text, codec settings and decoders are freed under CodecLock before the run state itself.
void TCustomFFmpeg::ReleaseRunState() {
  if (!Run) return;
  {
    std::lock_guard<std::mutex> lock(CodecLock());
    for (auto& slot : OutputStreamSlots) {
      // The pass-2 statistics text is the caller's to free, not the codec's.
      if (slot.Settings) av_freep(&slot.Settings->stats_in);
      slot.Settings.reset();
    }
    for (auto& ist : Run->Inputs) ist.Decoder.reset();
  }
  Run.reset();
}

}  // namespace engine
