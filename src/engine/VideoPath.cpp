// From decoded pictures to video packets: frame-rate conformance by duplicating and
// dropping, scaling, deinterlacing, the caller's hooks and the preview; subtitles; and the
// one place every packet is written through the bitstream filters into the muxer.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "engine/PreviewLock.h"
#include "engine/TranscodeSteps.h"
#include "enginebase/ErrorText.h"
#include "enginebase/FFmpegException.h"
#include "enginebase/LibraryCompat.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
}

namespace engine {
namespace {

// Every fatal error of the video path leaves through here as an FFmpegException, so nothing below
// returns an error code for a failed encode, scale or write.
[[noreturn]] void Fail(const std::string& text) { throw FFmpegException(text); }

// A picture buffer of the given shape, reallocated only when the shape changes.
bool FitFrame(FramePtr& frame, int width, int height, int format) {
  // The buffer is allocated on first use and then kept in the caller's slot (a run buffer or an
  // output stream's Scaled), so it lives for the whole run.
  if (!frame) frame.reset(av_frame_alloc());
  if (!frame) return false;
  // The old planes are kept only when the shape matches and they are writable; a buffer still
  // shared with another frame gets new planes instead of being drawn over.
  if (frame->width == width && frame->height == height && frame->format == format &&
      frame->data[0] && av_frame_is_writable(frame.get()))
    return true;
  av_frame_unref(frame.get());
  frame->width = width;
  frame->height = height;
  frame->format = format;
  // Alignment 0 lets the library pick the line padding, so linesize may be wider than width; every
  // copy here goes through linesize.
  return av_frame_get_buffer(frame.get(), 0) >= 0;
}

// The line filter (-1 4 2 4 -1) / 8 over every plane, for the planar 8-bit formats.
bool DeinterlaceInto(AVFrame* out, const AVFrame* in) {
  switch (in->format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUV411P:
    case AV_PIX_FMT_GRAY8:
      break;
    default:
      return false;
  }
  // Both sides must be multiples of 4, e.g. 720x576 passes and 718x576 is refused; the caller then
  // keeps the interlaced picture.
  if ((in->width & 3) || (in->height & 3)) return false;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(in->format));
  // Only the planar formats listed above reach here, so GRAY8 has one plane and each of the others
  // has Y, U and V.
  const int planes = in->format == AV_PIX_FMT_GRAY8 ? 1 : 3;
  for (int p = 0; p < planes; ++p) {
    // Chroma planes are shrunk by the format's shifts, rounding up: a 640-wide YUV411P picture has
    // 160-wide chroma, and 420P at 720x576 gives 360x288.
    const int width = p ? AV_CEIL_RSHIFT(in->width, desc->log2_chroma_w) : in->width;
    const int height = p ? AV_CEIL_RSHIFT(in->height, desc->log2_chroma_h) : in->height;
    for (int y = 0; y < height; ++y) {
      const uint8_t* rows[5];
      // The five source rows are clamped at the plane's edges, so at y = 0 the two rows above are
      // row 0 repeated.
      for (int k = -2; k <= 2; ++k)
        rows[k + 2] = in->data[p] + static_cast<ptrdiff_t>(std::clamp(y + k, 0, height - 1)) *
                                        in->linesize[p];
      uint8_t* target = out->data[p] + static_cast<ptrdiff_t>(y) * out->linesize[p];
      for (int x = 0; x < width; ++x) {
        // The weights add up to 8, so a flat area passes unchanged: all 100 gives 800, and (800 +
        // 4) >> 3 = 100.
        const int v = -rows[0][x] + 4 * rows[1][x] + 2 * rows[2][x] + 4 * rows[3][x] - rows[4][x];
        // Adding 4 rounds to nearest. A bright line between dark ones can go negative (rows
        // 255,0,0,0,255 give -510), hence the clamp to 0..255.
        target[x] = static_cast<uint8_t>(std::clamp((v + 4) >> 3, 0, 255));
      }
    }
  }
  return true;
}

using HookLink = std::function<void(TCustomFFmpeg&, TBitmap&, int, int64_t, bool&, bool&)>;

// Shows the frame to a hook through the converter; the hook may draw on it. Returns
// whether the converter's bitmap now holds this frame as the hook left it.
bool CallVideoHook(TCustomFFmpeg& job, TFormatConverter& converter, HookLink& link, AVFrame* frame,
                   int frameNumber, int64_t pts) {
  // The hook sees an RGB bitmap, never the frame's own planes; its drawing reaches the frame only
  // through the copy back below.
  const bool converted =
      converter.ToRGB(frame->data, frame->linesize, frame->format, true, frame->height, frame->width);
  // A failed conversion stops the hook for the rest of the run, as a failed copy back does; the
  // hook can also ask to stop by setting stopHook.
  bool stopHook = !converted;
  bool update = false;
  if (!converted) {
    JobLog(job, llError, converter.LastError());
  } else {
    update = true;
    try {
      link(job, converter.Bitmap(), frameNumber, pts, update, stopHook);
    } catch (const std::exception& e) {
      JobLog(job, llError, std::string("Error occurs VideoHook event: ") + e.what());
      // A throwing hook is kept for later frames, but its drawing on this frame is thrown away.
      update = false;
    }
    // The hook can clear update to leave the frame untouched.
    if (update) {
      if (!converter.CopyFromBitmap() ||
          !converter.FromRGB(frame->data, frame->linesize, frame->format, frame->height,
                             frame->width)) {
        JobLog(job, llError, converter.LastError());
        stopHook = true;
      }
    }
  }
  // link is the job's own member, so clearing it here turns the hook off for every later frame.
  if (stopHook) link = nullptr;
  // True tells Preview that the converter's bitmap already holds this frame as drawn, so it need
  // not convert it again.
  return converted && update;
}

void Preview(TCustomFFmpeg& job, AVFrame* frame, int frameNumber, int64_t pts,
             bool bitmapReady) {
  // The whole preview step runs under PreviewLock(), so it never overlaps anything else that takes
  // that lock.
  std::lock_guard<std::mutex> lock(PreviewLock());
  // Bit 2 selects the caller's bitmap callback and bit 1 the preview window. A bit that fails is
  // cleared and stored back at the end, so that kind of preview stays off for the rest of the run.
  uint8_t flags = job.PreviewFlags;
  const int64_t now = av_gettime_relative();
  TTranscodeState& run = *job.Run;
  auto convert = [&] {
    // After an output hook that used PreviewConverter, its bitmap is already this frame;
    // FreshPreviewWanted forces a new conversion anyway.
    if (bitmapReady && !job.FreshPreviewWanted) return true;
    return job.PreviewConverter.ToRGB(frame->data, frame->linesize, frame->format, true,
                                      frame->height, frame->width);
  };
  if ((flags & 2) && job.PreviewBitmapLink) {
    // Previews are throttled to one per PreviewIntervalUs of wall-clock time. LastPreview moves on
    // even after a failure, so a failure is not retried on the next frame.
    if (now - run.LastPreview > job.PreviewIntervalUs) {
      if (convert()) {
        job.PreviewBitmapLink(job, job.PreviewConverter.Bitmap(), frameNumber, pts);
      } else {
        JobLog(job, llError, job.PreviewConverter.LastError());
        flags &= ~2;
      }
      run.LastPreview = now;
    }
  } else if (flags & 1) {
    if (now - run.LastPreview > job.PreviewIntervalUs) {
      bool shown = false;
      if (convert()) {
        // The window is made lazily from the factory; with no factory, or a Show that returns
        // false, the window is dropped and bit 1 cleared.
        if (!job.PreviewWindow)
          if (auto factory = PreviewWindowFactory()) job.PreviewWindow = factory();
        shown = job.PreviewWindow &&
                job.PreviewWindow->Show(job.PreviewConverter.Bitmap(), frameNumber, pts);
      } else {
        JobLog(job, llError, job.PreviewConverter.LastError());
      }
      if (!shown) {
        flags &= ~1;
        job.PreviewWindow.reset();
      }
      run.LastPreview = now;
    }
  }
  job.PreviewFlags = flags;
  job.FreshPreviewWanted = false;
}

// Quality, picture type and plane errors the encoder attached to a packet.
void ReadQuality(TOutputStream& ost, const AVPacket* packet) {
  size_t size = 0;
  const uint8_t* stats = av_packet_get_side_data(packet, AV_PKT_DATA_QUALITY_STATS, &size);
  // The side data holds a 32-bit little-endian quality in bytes 0-3 and the picture type in byte
  // 4. An optional error count in byte 5 is capped at 4 entries of 8 bytes each, starting at byte
  // 8.
  if (!stats || size < 5) return;
  ost.LastQuality = static_cast<int>(AV_RL32(stats));
  ost.LastPictureType = stats[4];
  const int errors = size >= 6 ? std::min<int>(stats[5], 4) : 0;
  // Each error entry is read only when all 8 of its bytes lie inside the side data. TotalError
  // sums over the run, and LastError holds only the latest packet's values.
  for (int i = 0; i < errors && 8 + 8 * static_cast<size_t>(i) + 8 <= size; ++i) {
    ost.LastError[i] = AV_RL64(stats + 8 + 8 * i);
    ost.TotalError[i] += ost.LastError[i];
    ost.HasPsnr = true;
  }
}

// Sends one picture (or the end) and writes what comes out; the bytes of the last packet.
int EncodeVideo(TCustomFFmpeg& job, TOutputStream& ost, AVFrame* frame, const char* failure) {
  AVCodecContext* enc = ost.Encoder;
  // A null frame asks the encoder to drain. AVERROR_EOF from a send means it was already drained,
  // so draining twice is not an error.
  int code = avcodec_send_frame(enc, frame);
  if (code < 0 && code != AVERROR_EOF) Fail(failure);
  AVPacket* packet = job.Run->Encoded.get();
  int frameSize = 0;
  for (;;) {
    code = avcodec_receive_packet(enc, packet);
    // EAGAIN means the encoder wants more input, and EOF means a drain is complete; either way
    // every ready packet has been written.
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) break;
    if (code < 0) Fail(failure);
    ReadQuality(ost, packet);
    // One picture may yield several packets or none; only the last packet's size is returned, and
    // VideoBytes counts all of them.
    frameSize = packet->size;
    job.VideoBytes += packet->size;
    // Packets come out in the encoder's time base and must be in the stream's before muxing.
    av_packet_rescale_ts(packet, enc->time_base, ost.Stream->time_base);
    // In a first pass the encoder's statistics text is appended to the pass log after each packet.
    if (ost.PassLogFile && enc->stats_out) std::fputs(enc->stats_out, ost.PassLogFile.get());
    WriteFrame(job, ost, packet);
  }
  return frameSize;
}

// Under automatic sync a container that holds variable frame rates keeps the frames' own
// times, any other gets a constant rate (frames repeated or dropped). MP4 and QuickTime
// keep a constant rate: their presets ask for one, and a join of inputs at different
// rates must come out at it (later releases of the codec library mark them variable-rate).
bool KeepsVariableRate(const AVOutputFormat* format) {
  // A format without the variable-rate flag always gets a constant rate here.
  if (!(format->flags & AVFMT_VARIABLE_FPS)) return false;
  return std::strcmp(format->name, "mp4") != 0 && std::strcmp(format->name, "mov") != 0;
}

}  // namespace

double OutputPosition(const TOutputStream& ost) {
  // Audio waiting in the buffer for a whole encoder frame counts as handed over.
  if (ost.Encoder)
    return (ost.SyncOpts + (ost.Fifo ? av_audio_fifo_size(ost.Fifo.get()) : 0)) *
           av_q2d(ost.Encoder->time_base);
  // Copied streams have no encoder; their position is the end that the write step records.
  return ost.WrittenEnd;
}

AVFrame* PreprocessVideoFrame(TCustomFFmpeg& job, TInputStream& ist, AVFrame* picture) {
  // The count goes up before any hook runs, so the input hook's first frame number is 1.
  ++ist.DecodedFrames;
  const bool hooks = job.VideoInputHookLink || job.Video.FrameHookList.Count() > 0;
  TTranscodeState& run = *job.Run;
  // Deinterlacing works on the coded lines, so it comes before the turn.
  if (job.Video.Deinterlace) {
    // The deinterlaced lines go into the job's HookFrame. If allocating it or deinterlacing fails,
    // the interlaced picture goes on and only a log line records it.
    if (!FitFrame(run.HookFrame, picture->width, picture->height, picture->format)) {
      JobLog(job, llError, "hook buf malloc error.");
    } else if (DeinterlaceInto(run.HookFrame.get(), picture)) {
      av_frame_copy_props(run.HookFrame.get(), picture);
      picture = run.HookFrame.get();
    } else {
      JobLog(job, llError, "Deinterlacing failed.");
    }
  }
  AVFrame* upright = ist.Turner.Upright(picture);
  // A null from the turner stops the run; otherwise upright may be the same picture or a turned
  // copy owned by the turner.
  if (!upright) Fail(ist.Turner.LastError());
  picture = upright;
  if (!hooks) return picture;
  // The hooks draw on the upright picture, in a buffer of the job's own.
  if (picture != run.HookFrame.get()) {
    // Hooks draw in place, so a decoded or turned picture is first copied into HookFrame. A
    // picture already there from deinterlacing, and not turned, is drawn on directly.
    if (!FitFrame(run.HookFrame, picture->width, picture->height, picture->format) ||
        av_frame_make_writable(run.HookFrame.get()) < 0) {
      JobLog(job, llError, "hook buf malloc error.");
      // If the copy buffer cannot be had, the picture goes on without hooks rather than failing
      // the run.
      return picture;
    }
    av_frame_copy(run.HookFrame.get(), picture);
    av_frame_copy_props(run.HookFrame.get(), picture);
    picture = run.HookFrame.get();
  }
  // Only one kind of input hook runs: the linked callback wins over the frame hook list. Both get
  // the input's Pts as the time.
  if (job.VideoInputHookLink)
    CallVideoHook(job, job.InputConverter, job.VideoInputHookLink, picture, ist.DecodedFrames,
                  ist.Pts);
  else if (job.Video.FrameHookList.Count() > 0)
    job.Video.FrameHookList.Process(picture->data, picture->linesize, picture->format,
                                    picture->width, picture->height, ist.Pts);
  return picture;
}

int VideoOut(TCustomFFmpeg& job, TOutputStream& ost, TInputStream& ist, AVFrame* picture) {
  TTranscodeState& run = *job.Run;
  AVCodecContext* enc = ost.Encoder;
  // sync is the frame's position in encoder ticks, e.g. Pts 2,000,000 us after StartTime at a time
  // base of 1/25 gives 50.
  const double sync =
      static_cast<double>(ist.Pts - job.Timing.StartTime) / 1000000.0 / av_q2d(enc->time_base);
  int frames = 1;
  if (job.Video.VideoSyncMethod == 0) {
    // Method 0 keeps every frame at its own time: SyncOpts jumps to the rounded position and
    // frames stays 1.
    ost.SyncOpts = std::llround(sync);
  } else {
    const double vdelta = sync - ost.SyncOpts;
    const bool variableRate = job.Video.VideoSyncMethod == 2 ||
                              (job.Video.VideoSyncMethod == -1 &&
                               KeepsVariableRate(job.Output.OutputFiles[ost.FileIndex]->oformat));
    // In ticks against the next expected slot, with sync 50: slot 52 (vdelta -2) is a drop under
    // any rate. At slot 47 (vdelta 3) a constant rate sends 3 copies. A variable rate moves
    // SyncOpts to 50 and sends one copy.
    if (vdelta < -1.1) {
      frames = 0;
    } else if (variableRate) {
      // Variable rate drops a frame that is at least 0.6 ticks early and resyncs one more than 0.6
      // late; anything between keeps the running position.
      if (vdelta <= -0.6)
        frames = 0;
      else if (vdelta > 0.6)
        ost.SyncOpts = std::llround(sync);
    } else if (vdelta > 1.1) {
      frames = static_cast<int>(std::llround(vdelta));
    }
  }
  if (frames == 0) {
    ++job.FramesDropped;
    job.DupDropChanged = true;
    if (job.Control.Verbose > 2) JobLog(job, llVerbose, "*** drop!");
  } else if (frames > 1) {
    job.FramesDuplicated += frames - 1;
    job.DupDropChanged = true;
    if (job.Control.Verbose > 2) JobLog(job, llVerbose, FormatText("*** %d dup!", frames - 1));
  }
  // MaxFrames[0] caps the total encoded count, e.g. a limit of 100 with 99 encoded lets through
  // only 1 of 3 copies. The drop and duplicate counts above are taken before this cap.
  frames =
      std::min<int64_t>(frames, static_cast<int64_t>(job.Timing.MaxFrames[0]) - ost.FrameNumber);
  if (frames <= 0) return 0;

  // With a filter graph feeding this stream, the graph does the scaling, and no scaler is made
  // here.
  if (!ist.FilterGraph &&
      (picture->width != ost.ResampleWidth || picture->height != ost.ResampleHeight ||
       picture->format != ost.ResamplePixelFormat || ost.ScalerChanged)) {
    // ScalerChanged forces a rebuild without the size-change message; the message is logged only
    // for a real change of shape.
    if (!ost.ScalerChanged)
      JobLog(job, llQuiet,
             FormatText("Input Stream #%d.%d frame size changed to %dx%d, %s", ist.FileIndex,
                        ist.Index, picture->width, picture->height,
                        av_get_pix_fmt_name(static_cast<AVPixelFormat>(picture->format))));
    ost.ScalerChanged = false;
    ost.ResampleWidth = picture->width;
    ost.ResampleHeight = picture->height;
    ost.ResamplePixelFormat = picture->format;
    // Pictures already in the encoder's size and format skip the scaler and are encoded as they
    // are.
    ost.VideoResample = picture->width != enc->width || picture->height != enc->height ||
                        picture->format != enc->pix_fmt;
    ost.Scaler.reset();
    if (ost.VideoResample) {
      ost.Scaler.reset(sws_getContext(
          picture->width, picture->height, static_cast<AVPixelFormat>(picture->format), enc->width,
          enc->height, enc->pix_fmt, job.Video.ScalerFlags, nullptr, nullptr, nullptr));
      if (!ost.Scaler) Fail("Cannot get resampling context");
    }
  }
  AVFrame* source = picture;
  if (ost.VideoResample && ost.Scaler) {
    if (!FitFrame(ost.Scaled, enc->width, enc->height, enc->pix_fmt) ||
        av_frame_make_writable(ost.Scaled.get()) < 0)
      Fail("不能分配临时图片，检查 pix fmt");
    sws_scale(ost.Scaler.get(), picture->data, picture->linesize, 0, picture->height,
              ost.Scaled->data, ost.Scaled->linesize);
    // Scaled takes the picture's properties, so timing and flags survive the scale.
    av_frame_copy_props(ost.Scaled.get(), picture);
    source = ost.Scaled.get();
  }

  int frameSize = 0;
  // StopRequested is checked before each copy, so a stop can cut a run of duplicates short.
  for (int i = 0; i < frames && !job.StopRequested; ++i) {
    const int frameNumber = ost.FrameNumber + 1;
    // The hooks' time is the slot in microseconds, e.g. SyncOpts 50 at 1/25 gives 2,000,000.
    const int64_t hookTime = av_rescale_q(ost.SyncOpts, enc->time_base, AV_TIME_BASE_Q);
    AVFrame* frame = source;
    bool bitmapReady = false;
    if (job.VideoOutputHookLink) {
      // Each copy gets a fresh copy of source for the output hook, so drawing on one copy cannot
      // pile up on the duplicates after it.
      if (FitFrame(run.OutputHookFrame, source->width, source->height, source->format) &&
          av_frame_make_writable(run.OutputHookFrame.get()) >= 0) {
        av_frame_copy(run.OutputHookFrame.get(), source);
        av_frame_copy_props(run.OutputHookFrame.get(), source);
        frame = run.OutputHookFrame.get();
        bitmapReady = CallVideoHook(job, job.PreviewConverter, job.VideoOutputHookLink, frame,
                                    frameNumber, hookTime);
      } else {
        JobLog(job, llError, "hook buf malloc error.");
      }
    }
    if (job.PreviewFlags != 0) Preview(job, frame, frameNumber, hookTime, bitmapReady);

    // The field order and interlace flag come from the decoded picture, not the scaled or hooked
    // one. TopFieldFirst -1 means follow the picture.
    if (enc->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME))
      SetTopFieldFirst(frame, job.Video.TopFieldFirst == -1 ? IsTopFieldFirst(picture)
                                                            : job.Video.TopFieldFirst != 0);
    SetInterlaced(frame, IsInterlaced(picture));
    frame->quality = job.Video.SameQuality ? picture->quality : enc->global_quality;
    // Clearing pict_type leaves the frame type to the encoder unless a forced key frame is due
    // below.
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    frame->pts = ost.SyncOpts;
    // When the slot reaches the next forced time the frame is coded as I, and the list moves on by
    // one entry per forced frame.
    if (ost.ForcedKeyFrameIndex < ost.ForcedKeyFrames.size() &&
        frame->pts >= ost.ForcedKeyFrames[ost.ForcedKeyFrameIndex]) {
      frame->pict_type = AV_PICTURE_TYPE_I;
      ++ost.ForcedKeyFrameIndex;
    }
    frameSize = EncodeVideo(job, ost, frame, "Video encoding failed");
    // Every copy takes the next slot, so duplicates sit one tick apart.
    ++ost.SyncOpts;
    ++ost.FrameNumber;
  }
  return frameSize;
}

void DrainVideo(TCustomFFmpeg& job, TOutputStream& ost) {
  // Sends the end, so the encoder gives out every frame it still holds; the encoder cannot take
  // pictures after this.
  EncodeVideo(job, ost, nullptr, "视频编码失败");
}

void SubtitleOut(TCustomFFmpeg& job, TOutputStream& ost, TInputStream& ist, AVSubtitle* subtitle,
                 int64_t pts) {
  // A subtitle without a time is fatal under ExitOnError; otherwise it is skipped with an error
  // logged.
  if (pts == kNoTimestamp) {
    if (job.Control.ExitOnError) Fail("Subtitle packets must have a pts");
    JobLog(job, llError, "Subtitle packets must have a pts");
    return;
  }
  AVCodecContext* enc = ost.Encoder;
  static constexpr int kBufferSize = 1 << 20;
  // Each call encodes into its own 1 MiB buffer, and the encoder is told that size as the limit.
  std::vector<uint8_t> buffer(kBufferSize);
  const bool dvb = enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
  // DVB subtitles are written twice: once with the picture and once with no rectangles, which
  // clears the display at its end.
  const int writes = dvb ? 2 : 1;
  const int64_t base = av_rescale_q(pts, ist.Stream->time_base, AV_TIME_BASE_Q);
  for (int i = 0; i < writes; ++i) {
    // The display window is folded into pts. For example, base 10 s, start 500 ms and end 3000 ms
    // give pts 10.5 s, end 2500 and start 0. On the second write start is already 0, so the values
    // stay the same.
    subtitle->pts = base + static_cast<int64_t>(subtitle->start_display_time) * 1000;
    subtitle->end_display_time -= subtitle->start_display_time;
    subtitle->start_display_time = 0;
    if (dvb && i == 1) subtitle->num_rects = 0;  // the second write clears the picture
    const int size = avcodec_encode_subtitle(enc, buffer.data(), kBufferSize, subtitle);
    if (size < 0) Fail("Subtitle encoding failed");
    PacketPtr packet(av_packet_alloc());
    if (!packet || av_new_packet(packet.get(), size) < 0) Fail("Out of memory");
    std::memcpy(packet->data, buffer.data(), static_cast<size_t>(size));
    packet->pts = av_rescale_q(subtitle->pts, AV_TIME_BASE_Q, ost.Stream->time_base);
    // For DVB the first packet sits at pts, offset by start, which is now 0. The second sits at
    // the end, e.g. 10.5 s + 90 x 2500 ticks of 1/90000 = 13 s.
    if (dvb)
      packet->pts += av_rescale_q(90LL * (i == 0 ? subtitle->start_display_time
                                                 : subtitle->end_display_time),
                                  AVRational{1, 90000}, ost.Stream->time_base);
    packet->dts = packet->pts;
    packet->duration =
        av_rescale_q(subtitle->end_display_time, AVRational{1, 1000}, ost.Stream->time_base);
    WriteFrame(job, ost, packet.get());
  }
}

void WriteFrame(TCustomFFmpeg& job, TOutputStream& ost, AVPacket* packet) {
  // In join mode every segment writes into output 0, so the segments follow one another in one
  // file.
  AVFormatContext* output = job.Output.OutputFiles[job.Output.JoinMode ? 0 : ost.FileIndex];
  // A shared join stream uses the bitstream filters of the table entry at ost.Index, so a chain is
  // made once and kept across segments.
  TOutputStream& owner = ost.Shared ? job.Run->Outputs[ost.Index] : ost;
  // The bitstream filters are made at the first packet, when the stream's parameters
  // are final.
  if (owner.BitstreamFilters.empty() && !owner.BitstreamFilterNames.empty()) {
    for (const std::string& name : owner.BitstreamFilterNames) {
      const AVBitStreamFilter* filter = av_bsf_get_by_name(name.c_str());
      AVBSFContext* context = nullptr;
      if (!filter || av_bsf_alloc(filter, &context) < 0)
        Fail(FormatText("Unknown bitstream filter %s", name.c_str()));
      BsfPtr owned(context);
      // The first filter takes the stream's parameters and each later one the previous filter's
      // output parameters, so the chain runs in the order of the names.
      const AVCodecParameters* in = owner.BitstreamFilters.empty()
                                        ? ost.Stream->codecpar
                                        : owner.BitstreamFilters.back()->par_out;
      avcodec_parameters_copy(context->par_in, in);
      context->time_base_in = ost.Stream->time_base;
      if (av_bsf_init(context) < 0)
        Fail(FormatText("%s failed for stream %d, codec %s", name.c_str(), ost.Index,
                        ost.Encoder ? ost.Encoder->codec->name : "copy"));
      owner.BitstreamFilters.push_back(std::move(owned));
    }
  }
  packet->stream_index = ost.Index;
  const AVRational timeBase = ost.Stream->time_base;
  // WrittenEnd, in seconds, is the furthest packet end written, e.g. pts 9000 + duration 3000 at
  // 1/90000 gives 0.1333 s. OutputPosition reports it for copied streams.
  auto write = [&](AVPacket* out) {
    // Each join segment keeps its own end: the next segment starts after it.
    if (out->pts != AV_NOPTS_VALUE)
      ost.WrittenEnd = std::max(ost.WrittenEnd, (out->pts + out->duration) * av_q2d(timeBase));
    else if (out->dts != AV_NOPTS_VALUE)
      ost.WrittenEnd = std::max(ost.WrittenEnd, (out->dts + out->duration) * av_q2d(timeBase));
    // The muxer takes the packet's data and leaves it blank, so the caller can reuse the same
    // packet.
    const int code = av_interleaved_write_frame(output, out);
    if (code < 0) Fail("av_interleaved_write_frame(): " + ErrorCodeText(code));
  };
  if (owner.BitstreamFilters.empty()) {
    write(packet);
    return;
  }
  // Each filter's output feeds the next; what the last gives out is written.
  std::vector<AVPacket*> pending{packet};
  for (size_t f = 0; f < owner.BitstreamFilters.size(); ++f) {
    AVBSFContext* filter = owner.BitstreamFilters[f].get();
    std::vector<AVPacket*> next;
    for (AVPacket* in : pending) {
      int code = av_bsf_send_packet(filter, in);
      // A packet a filter refuses is fatal under ExitOnError; otherwise it is logged, dropped and
      // the rest go on.
      if (code < 0) {
        const std::string text =
            FormatText("%s failed for stream %d, codec %s", owner.BitstreamFilterNames[f].c_str(),
                       ost.Index, ost.Encoder ? ost.Encoder->codec->name : "copy") +
            ": " + ErrorCodeText(code);
        if (job.Control.ExitOnError) Fail(text);
        JobLog(job, llError, text);
        av_packet_unref(in);
        continue;
      }
      // A filter may give several packets or none for one input, and all of them go to the next
      // filter.
      for (;;) {
        AVPacket* out = av_packet_alloc();
        if (!out) Fail("Out of memory");
        code = av_bsf_receive_packet(filter, out);
        if (code < 0) {
          av_packet_free(&out);
          break;
        }
        next.push_back(out);
      }
    }
    // Packets made by a previous filter are freed once fed on; the caller's packet stays the
    // caller's.
    for (AVPacket* p : pending)
      if (p != packet) av_packet_free(&p);
    pending = std::move(next);
  }
  try {
    for (AVPacket* out : pending) {
      out->stream_index = ost.Index;
      write(out);
    }
  } catch (...) {
    for (AVPacket* out : pending) av_packet_free(&out);
    throw;
  }
  for (AVPacket* out : pending) av_packet_free(&out);
}

void WriteVideoStats(TCustomFFmpeg& job, TOutputStream& ost, int frameSize) {
  TTranscodeState& run = *job.Run;
  // The stats file is opened, and emptied, on the first call, even when the stream turns out not
  // to be video.
  if (!run.VstatsFile) {
    run.VstatsFile.reset(std::fopen(job.Control.VstatsFileName.c_str(), "w"));
    if (!run.VstatsFile) Fail("fopen fail: " + job.Control.VstatsFileName);
  }
  AVCodecContext* enc = ost.Encoder;
  if (!enc || enc->codec_type != AVMEDIA_TYPE_VIDEO) return;
  std::FILE* file = run.VstatsFile.get();
  // The frame number is the count already encoded, read after the caller's frame has been counted.
  std::fprintf(file, "frame= %5d q= %2.1f ", ost.FrameNumber, ost.LastQuality / 118.0);
  if (ost.HasPsnr && enc->width > 0 && enc->height > 0)
    std::fprintf(file, "PSNR= %6.2f ",
                 -10.0 * std::log10(ost.LastError[0] /
                                    (static_cast<double>(enc->width) * enc->height * 255.0 * 255.0) +
                                    1e-30));
  std::fprintf(file, "f_size= %6d ", frameSize);
  double time = ost.SyncOpts * av_q2d(enc->time_base);
  // Time is held at 0.01 s or more, so the average bitrate has no division by zero at the start.
  if (time < 0.01) time = 0.01;
  // The last frame's bits over one tick: 5000 bytes at a time base of 1/25 give 40000 / 0.04 /
  // 1000 = 1000.0 kbits/s.
  const double bitrate = frameSize * 8 / av_q2d(enc->time_base) / 1000.0;
  const double average = job.VideoBytes * 8.0 / time / 1000.0;
  std::fprintf(file, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
               job.VideoBytes / 1024.0, time, bitrate, average);
  std::fprintf(file, "type= %c\n", av_get_picture_type_char(static_cast<AVPictureType>(ost.LastPictureType)));
}

}  // namespace engine
