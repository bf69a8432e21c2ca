// From decoded samples to audio packets: the caller's hook and the volume, conversion to
// the encoder's rate, layout and sample format, drift correction against the stream's
// time, and buffering into frames of the encoder's size.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "engine/TranscodeSteps.h"
#include "enginebase/FFmpegException.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace engine {
namespace {

[[noreturn]] void Fail(const std::string& text) { throw FFmpegException(text); }

// Stream time in seconds, relative to the job's start. Pts and StartTime are in microseconds, so
// Pts 2,500,000 with StartTime 500,000 gives 2.0.
double SyncPosition(const TCustomFFmpeg& job, const TInputStream& ist) {
  return static_cast<double>(ist.Pts - job.Timing.StartTime) / 1000000.0;
}

// A frame_size of 0 or 1 yields 0, meaning any frame length is accepted. A frame_size of 1152
// yields 1152.
int FrameSamples(const AVCodecContext* enc) { return enc->frame_size > 1 ? enc->frame_size : 0; }

// True when a last partial frame may be sent at its own length instead of being padded to a full
// frame, as DrainAudio does otherwise.
bool TakesShortLastFrame(const AVCodecContext* enc) {
  return enc->codec && (enc->codec->capabilities &
                        (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE));
}

AVFrame* EncoderFrame(TCustomFFmpeg& job, const AVCodecContext* enc, int samples) {
  TTranscodeState& run = *job.Run;
  AVFrame* frame = run.AudioFrame.get();
  // The encoder may still hold the last frame's buffer: a frame of another size, or one it
  // keeps, gets a fresh buffer.
  if (frame->nb_samples != samples || frame->format != enc->sample_fmt ||
      frame->ch_layout.nb_channels != enc->ch_layout.nb_channels ||
      frame->sample_rate != enc->sample_rate) {
    av_frame_unref(frame);
    frame->nb_samples = samples;
    frame->format = enc->sample_fmt;
    frame->sample_rate = enc->sample_rate;
    av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
    if (av_frame_get_buffer(frame, 0) < 0) Fail("Out of memory in do_audio_out");
  } else if (av_frame_make_writable(frame) < 0) {
    Fail("Out of memory in do_audio_out");
  }
  return frame;
}

// Sends one frame (or the end, with null) and writes every packet that comes out.
void EncodeAudio(TCustomFFmpeg& job, TOutputStream& ost, AVFrame* frame, const char* failure) {
  AVCodecContext* enc = ost.Encoder;
  int code = avcodec_send_frame(enc, frame);
  // An encoder that is already flushed answers EOF, which is not treated as a failure.
  if (code < 0 && code != AVERROR_EOF) Fail(failure);
  AVPacket* packet = job.Run->Encoded.get();
  for (;;) {
    code = avcodec_receive_packet(enc, packet);
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) break;
    if (code < 0) Fail(failure);
    job.AudioBytes += packet->size;
    // Every audio packet is flagged as a key packet.
    packet->flags |= AV_PKT_FLAG_KEY;
    // Packet times go from the encoder's time base to the output stream's time base before they
    // are written.
    av_packet_rescale_ts(packet, enc->time_base, ost.Stream->time_base);
    WriteFrame(job, ost, packet);
  }
}

// Encodes one frame of `samples` from the FIFO (padded with silence up to `padTo`).
void EncodeFromFifo(TCustomFFmpeg& job, TOutputStream& ost, int samples, int padTo,
                    const char* failure) {
  AVCodecContext* enc = ost.Encoder;
  // When padTo is larger, the rest is silence. For example, samples 300 with padTo 1152 reads 300
  // samples and adds 852 of silence.
  const int size = std::max(samples, padTo);
  AVFrame* frame = EncoderFrame(job, enc, size);
  if (av_audio_fifo_read(ost.Fifo.get(), reinterpret_cast<void**>(frame->data), samples) < samples)
    Fail(failure);
  if (size > samples)
    av_samples_set_silence(frame->data, samples, size - samples, enc->ch_layout.nb_channels,
                           enc->sample_fmt);
  // Frames never go back in time, whatever the input's time stamps did.
  ost.LastDts = std::max(ost.LastDts == kNoTimestamp ? ost.SyncOpts : ost.LastDts, ost.SyncOpts);
  // Pts count samples: each frame advances LastDts by its length.
  frame->pts = ost.LastDts;
  ost.LastDts += size;
  EncodeAudio(job, ost, frame, failure);
  // SyncOpts is the running count of samples sent, which AudioOut's drift measure subtracts.
  ost.SyncOpts += size;
}

void MakeConverter(TCustomFFmpeg& job, TOutputStream& ost, const AVFrame* in) {
  (void)job;
  const AVCodecContext* enc = ost.Encoder;
  SwrContext* swr = nullptr;
  const int code = swr_alloc_set_opts2(&swr, const_cast<AVChannelLayout*>(&enc->ch_layout), enc->sample_fmt, enc->sample_rate,
                                       const_cast<AVChannelLayout*>(&in->ch_layout), static_cast<AVSampleFormat>(in->format),
                                       in->sample_rate, 0, nullptr);
  // Held right away, so the context is freed if a Fail below throws.
  SwrContextPtr owned(swr);
  // The quality options are set only when rate or channels are converted, not for a format-only
  // conversion.
  if (code >= 0 && ost.Resample) {
    av_opt_set_int(swr, "filter_size", 16, 0);
    av_opt_set_int(swr, "phase_shift", 10, 0);
    av_opt_set_int(swr, "linear_interp", 0, 0);
    av_opt_set_double(swr, "cutoff", 0.8, 0);
  }
  if (code < 0 || swr_init(swr) < 0) {
    if (ost.Resample)
      Fail(FormatText("Can not resample %d channels @ %d Hz to %d channels @ %d Hz",
                      in->ch_layout.nb_channels, in->sample_rate, enc->ch_layout.nb_channels,
                      enc->sample_rate));
    Fail(FormatText("Cannot convert %s sample format to %s sample format",
                    av_get_sample_fmt_name(static_cast<AVSampleFormat>(in->format)),
                    av_get_sample_fmt_name(enc->sample_fmt)));
  }
  ost.Resampler = std::move(owned);
  // Records the format pair so AudioOut can tell whether this converter still fits. For example,
  // S16 output (1) from FLT input (3) gives 1 + 15 = 16.
  ost.ConverterPair = enc->sample_fmt + 5 * in->format;
}

// The output stream's buffer for converted samples, grown (never shrunk) to `samples`.
uint8_t** ConversionBuffer(TOutputStream& ost, int samples) {
  const AVCodecContext* enc = ost.Encoder;
  if (!ost.Converted) ost.Converted.reset(av_frame_alloc());
  AVFrame* frame = ost.Converted.get();
  if (!frame) Fail("Out of memory in do_audio_out");
  if (frame->nb_samples < samples || frame->format != enc->sample_fmt ||
      frame->ch_layout.nb_channels != enc->ch_layout.nb_channels) {
    av_frame_unref(frame);
    // At least one sample, so a request for zero samples still gets a buffer.
    frame->nb_samples = std::max(samples, 1);
    frame->format = enc->sample_fmt;
    av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
    if (av_frame_get_buffer(frame, 0) < 0) Fail("Out of memory in do_audio_out");
  }
  return frame->extended_data;
}

}  // namespace

void ApplyAudioHookAndVolume(TCustomFFmpeg& job, TInputStream& ist, AVFrame* frame) {
  const AVSampleFormat format = static_cast<AVSampleFormat>(frame->format);
  const int channels = frame->ch_layout.nb_channels;
  const int bytes = av_get_bytes_per_sample(format);
  if (job.AudioHookLink) {
    // Size in bytes. For example, 1024 samples × 2 channels × 2 bytes gives 4096.
    const int size = frame->nb_samples * channels * bytes;
    // Packed or mono data is handed over in place; whatever the hook changes stays in the frame.
    if (!av_sample_fmt_is_planar(format) || channels == 1) {
      job.AudioHookLink(job, frame->data[0], ist.Pts, size, frame->sample_rate, channels, format);
    } else {
      // The hook sees interleaved samples; what it changes goes back into the planes.
      std::vector<uint8_t> packed(static_cast<size_t>(size));
      for (int s = 0; s < frame->nb_samples; ++s)
        for (int c = 0; c < channels; ++c)
          std::memcpy(&packed[(static_cast<size_t>(s) * channels + c) * bytes],
                      frame->extended_data[c] + static_cast<size_t>(s) * bytes, bytes);
      job.AudioHookLink(job, packed.data(), ist.Pts, size, frame->sample_rate, channels,
                        av_get_packed_sample_fmt(format));
      for (int s = 0; s < frame->nb_samples; ++s)
        for (int c = 0; c < channels; ++c)
          std::memcpy(frame->extended_data[c] + static_cast<size_t>(s) * bytes,
                      &packed[(static_cast<size_t>(s) * channels + c) * bytes], bytes);
    }
  }
  // 256 is unity gain, so the samples stay untouched.
  if (job.Audio.AudioVolume == 256) return;
  // Shared frame data is copied first, so scaling does not change other references.
  if (av_frame_make_writable(frame) < 0) Fail("Out of memory");
  const int planes = av_sample_fmt_is_planar(format) ? channels : 1;
  // Planar data has one plane per channel with nb_samples values each. Packed data has one plane
  // holding nb_samples × channels values.
  const int count = frame->nb_samples * (planes == 1 ? channels : 1);
  const int volume = job.Audio.AudioVolume;
  for (int p = 0; p < planes; ++p) {
    uint8_t* data = frame->extended_data[p];
    switch (av_get_packed_sample_fmt(format)) {
      case AV_SAMPLE_FMT_S16: {
        auto* s = reinterpret_cast<int16_t*>(data);
        for (int i = 0; i < count; ++i)
          s[i] = static_cast<int16_t>(std::clamp((s[i] * volume + 128) >> 8, -32768, 32767));
        break;
      }
      case AV_SAMPLE_FMT_S32: {
        auto* s = reinterpret_cast<int32_t*>(data);
        for (int i = 0; i < count; ++i)
          s[i] = static_cast<int32_t>(std::clamp<int64_t>(
              (static_cast<int64_t>(s[i]) * volume + 128) >> 8, INT32_MIN, INT32_MAX));
        break;
      }
      case AV_SAMPLE_FMT_U8: {
        for (int i = 0; i < count; ++i)
          data[i] = static_cast<uint8_t>(
              std::clamp((((data[i] - 128) * volume + 128) >> 8) + 128, 0, 255));
        break;
      }
      case AV_SAMPLE_FMT_FLT: {
        auto* s = reinterpret_cast<float*>(data);
        // Float and double samples are clamped to the range −1 to 1.
        for (int i = 0; i < count; ++i) s[i] = std::clamp(s[i] * volume / 256.0f, -1.0f, 1.0f);
        break;
      }
      case AV_SAMPLE_FMT_DBL: {
        auto* s = reinterpret_cast<double*>(data);
        for (int i = 0; i < count; ++i) s[i] = std::clamp(s[i] * volume / 256.0, -1.0, 1.0);
        break;
      }
      // Other sample formats pass through at their original volume.
      default:
        break;
    }
  }
}

void AudioOut(TCustomFFmpeg& job, TOutputStream& ost, TInputStream& ist, AVFrame* in) {
  AVCodecContext* enc = ost.Encoder;
  const int inChannels = in->ch_layout.nb_channels;
  const int outChannels = enc->ch_layout.nb_channels;
  const int inRate = in->sample_rate;
  const int outRate = enc->sample_rate;
  // Frames with no samples, no channels or no valid rate are ignored.
  if (inRate <= 0 || inChannels <= 0 || in->nb_samples <= 0) return;
  // Bounds the converted length. For example, 1024 samples at 44100 → 48000 Hz gives 1114 × 2 +
  // 10000 = 12228, which must stay within INT_MAX / 64.
  if (static_cast<int64_t>(in->nb_samples) * outRate / inRate * 2 + 10000 > INT_MAX / 64)
    Fail("Buffer sizes too large in do_audio_out");
  if (!ost.Fifo) {
    // Initial capacity is two encoder frames, or 2 when frame_size is 0. Writes grow it.
    ost.Fifo.reset(av_audio_fifo_alloc(enc->sample_fmt, outChannels, std::max(1, enc->frame_size) * 2));
    if (!ost.Fifo) Fail("av_fifo_alloc fail");
  }

  if (inChannels != outChannels) ost.Resample = true;
  bool changed = false;
  // The input's format, channels or rate differ from the last frame's. The converter is dropped,
  // and resampling is needed for a rate or channel change or for drift compensation (sync method
  // above 1).
  if (in->format != ost.ResampleSampleFormat || inChannels != ost.ResampleChannels ||
      inRate != ost.ResampleSampleRate) {
    JobLog(job, llInfo,
           FormatText("Input stream #%d.%d frame changed from rate:%d fmt:%s ch:%d to rate:%d "
                      "fmt:%s ch:%d",
                      ist.FileIndex, ist.Index, ost.ResampleSampleRate,
                      av_get_sample_fmt_name(static_cast<AVSampleFormat>(ost.ResampleSampleFormat)),
                      ost.ResampleChannels, inRate,
                      av_get_sample_fmt_name(static_cast<AVSampleFormat>(in->format)), inChannels));
    ost.ResampleSampleFormat = in->format;
    ost.ResampleChannels = inChannels;
    ost.ResampleSampleRate = inRate;
    ost.Resampler.reset();
    ost.ConverterPair = -6;
    changed = true;
    ost.Resample = inRate != outRate || inChannels != outChannels || job.Audio.AudioSyncMethod > 1;
  }
  // Drift compensation works inside the resampler, so it always has one.
  if (ost.Resample && job.Audio.AudioSyncMethod <= 1 && enc->sample_fmt == in->format &&
      outChannels == inChannels && outRate == inRate && (changed || !ost.Resampler)) {
    // Only at a change or with no converter, so a converter that is already running keeps working.
    ost.Resample = false;
    ost.Resampler.reset();
  }
  const bool convert = ost.Resample || enc->sample_fmt != in->format;
  // Rebuilt when it is missing or was made for another format pair.
  if (convert && (!ost.Resampler || ost.ConverterPair != enc->sample_fmt + 5 * in->format))
    MakeConverter(job, ost, in);

  // Points at the input planes; replaced by shifted pointers when leading samples are dropped.
  const uint8_t* const* data = in->extended_data;
  int samples = in->nb_samples;
  std::vector<const uint8_t*> shifted;
  const double syncPosition = SyncPosition(job, ist);
  // Samples already converted but not yet encoded.
  const int fifoSamples = av_audio_fifo_size(ost.Fifo.get());
  if (job.Audio.AudioSyncMethod != 0) {
    const int64_t pending = ost.Resampler ? swr_get_delay(ost.Resampler.get(), outRate) : 0;
    // Drift in output samples between stream time and what has been produced. For example, at 2.0
    // s × 48000 = 96000, with SyncOpts 94000, FIFO 1000 and pending 0, delta is 1000.
    const double delta = syncPosition * outRate - ost.SyncOpts - fifoSamples - pending;
    // The same drift in input samples: 1000 × 44100 / 48000 = 918.75.
    const double idelta = delta * inRate / outRate;
    // A drift of 50 samples or less is left alone.
    if (std::fabs(delta) > 50) {
      // At stream start, or beyond AudioDriftThreshold seconds (0.1 × 48000 = 4800 samples),
      // samples are dropped or silence is inserted. Otherwise only soft compensation applies.
      if (ist.IsStart || std::fabs(delta) > job.Audio.AudioDriftThreshold * outRate) {
        if (idelta < 0) {
          // At most this frame's samples can be dropped. If the whole frame is dropped, it is
          // skipped.
          const int drop = static_cast<int>(std::min<int64_t>(std::llround(-idelta), samples));
          if (job.Control.Verbose > 2)
            JobLog(job, llVerbose,
                   FormatText("discarding %d audio samples", static_cast<int>(-delta)));
          ist.IsStart = false;
          if (drop >= samples) return;
          const int planes = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(in->format))
                                 ? inChannels
                                 : 1;
          // Bytes between samples within one plane: a packed plane steps over all channels at
          // once.
          const int step = av_get_bytes_per_sample(static_cast<AVSampleFormat>(in->format)) *
                           (planes == 1 ? inChannels : 1);
          shifted.resize(planes);
          for (int p = 0; p < planes; ++p) shifted[p] = data[p] + static_cast<size_t>(drop) * step;
          data = shifted.data();
          samples -= drop;
        } else {
          // Silence in the encoder's format goes into the FIFO ahead of this frame's samples. In
          // the example above that is 1000 samples.
          const int silence = static_cast<int>(std::llround(delta));
          if (job.Control.Verbose > 2)
            JobLog(job, llVerbose,
                   FormatText("adding %d audio samples of silence", static_cast<int>(delta)));
          ist.IsStart = false;
          std::vector<uint8_t*> planes;
          uint8_t** buffers = nullptr;
          if (av_samples_alloc_array_and_samples(&buffers, nullptr, outChannels, silence,
                                                 enc->sample_fmt, 0) < 0)
            Fail("Out of memory in do_audio_out");
          av_samples_set_silence(buffers, 0, silence, outChannels, enc->sample_fmt);
          const int written = av_audio_fifo_write(ost.Fifo.get(), reinterpret_cast<void**>(buffers),
                                                  silence);
          // The sample block goes first, then the pointer array that points into it.
          av_freep(&buffers[0]);
          av_freep(&buffers);
          if (written < silence) Fail("av_fifo_realloc2() failed");
        }
      } else if (job.Audio.AudioSyncMethod > 1 && ost.Resampler) {
        // At most AudioSyncMethod samples are corrected, spread by the resampler over outRate
        // samples.
        const int compensation = static_cast<int>(
            std::clamp<double>(delta, -job.Audio.AudioSyncMethod, job.Audio.AudioSyncMethod));
        if (job.Control.Verbose > 2)
          JobLog(job, llVerbose,
                 FormatText("compensating audio timestamp drift:%f compensation:%d in:%d", delta,
                            compensation, outRate));
        swr_set_compensation(ost.Resampler.get(), compensation, outRate);
      }
    }
  } else {
    // Without sync, the position follows stream time minus what is still buffered. For example,
    // 2.0 s at 48000 with 1000 buffered gives 95000.
    ost.SyncOpts = std::llround(syncPosition * outRate) - fifoSamples;
  }

  if (ost.Resampler) {
    // Upper bound of output for these samples plus those the resampler holds.
    const int capacity = swr_get_out_samples(ost.Resampler.get(), samples);
    if (capacity < 0) Fail("Buffer sizes too large in do_audio_out");
    uint8_t** buffers = ConversionBuffer(ost, capacity);
    const int produced =
        swr_convert(ost.Resampler.get(), buffers, capacity, const_cast<const uint8_t**>(data), samples);
    // Expected and produced output counts. DrainAudio pads the difference between them with
    // silence.
    ost.ResamplerIn += static_cast<double>(samples) * outRate / inRate;
    if (produced > 0) ost.ResamplerOut += produced;
    int written = 0;
    if (produced > 0)
      written = av_audio_fifo_write(ost.Fifo.get(), reinterpret_cast<void**>(buffers), produced);
    if (produced < 0) {
      // A resampling failure always throws. A format-only failure throws only with ExitOnError;
      // otherwise it is logged and the frame is lost.
      if (ost.Resample)
        Fail(FormatText("Can not resample %d channels @ %d Hz to %d channels @ %d Hz", inChannels,
                        inRate, outChannels, outRate));
      if (job.Control.ExitOnError) Fail("av_audio_convert() failed");
      JobLog(job, llError, "av_audio_convert() failed");
      return;
    }
    if (written < produced) Fail("av_fifo_realloc2() failed");
  } else if (av_audio_fifo_write(ost.Fifo.get(),
                                 reinterpret_cast<void**>(const_cast<uint8_t**>(data)),
                                 samples) < samples) {
    Fail("av_fifo_realloc2() failed");
  }

  const int frame = FrameSamples(enc);
  // Only whole frames are encoded; the remainder waits in the FIFO for the next call.
  if (frame > 0) {
    while (av_audio_fifo_size(ost.Fifo.get()) >= frame)
      EncodeFromFifo(job, ost, frame, frame, "Audio encoding failed");
  } else {
    const int held = av_audio_fifo_size(ost.Fifo.get());
    // An encoder with no fixed frame size takes everything buffered as one frame.
    if (held > 0) EncodeFromFifo(job, ost, held, held, "Audio encoding failed");
  }
}

// Flushes the resampler, pads samples it never released, encodes whole frames and then the last
// partial frame, and finally flushes the encoder.
void DrainAudio(TCustomFFmpeg& job, TOutputStream& ost) {
  AVCodecContext* enc = ost.Encoder;
  if (ost.Resampler) {
    // What the resampler still holds belongs to the end of the stream.
    const int capacity = swr_get_out_samples(ost.Resampler.get(), 0);
    if (capacity > 0 && ost.Fifo) {
      uint8_t** buffers = ConversionBuffer(ost, capacity);
      const int produced = swr_convert(ost.Resampler.get(), buffers, capacity, nullptr, 0);
      if (produced > 0) {
        av_audio_fifo_write(ost.Fifo.get(), reinterpret_cast<void**>(buffers), produced);
        ost.ResamplerOut += produced;
      }
    }
    // Up to a filter's length that the resampler kept back becomes silence, so that a few
    // samples still give a few samples (and a file a player can read).
    const int64_t missing = std::llround(ost.ResamplerIn) - ost.ResamplerOut;
    if (missing > 0 && missing < enc->sample_rate / 4 && ost.Fifo &&
        job.Audio.AudioSyncMethod <= 1) {
      uint8_t** buffers = ConversionBuffer(ost, static_cast<int>(missing));
      av_samples_set_silence(buffers, 0, static_cast<int>(missing), enc->ch_layout.nb_channels,
                             enc->sample_fmt);
      if (av_audio_fifo_write(ost.Fifo.get(), reinterpret_cast<void**>(buffers),
                              static_cast<int>(missing)) < missing)
        Fail("av_fifo_realloc2() failed");
      ost.ResamplerOut += missing;
    }
  }
  const int frame = FrameSamples(enc);
  if (ost.Fifo) {
    int held = av_audio_fifo_size(ost.Fifo.get());
    while (frame > 0 && held >= frame) {
      EncodeFromFifo(job, ost, frame, frame, "音频编码失败");
      held = av_audio_fifo_size(ost.Fifo.get());
    }
    if (held > 0) {
      // With frame 1152 and 300 samples held, an encoder that rejects short frames gets 300
      // samples plus 852 of silence. With frame 0 it gets exactly what is held.
      EncodeFromFifo(job, ost, held, TakesShortLastFrame(enc) ? held : std::max(frame, held),
                     "音频编码失败");
    }
  }
  // A null frame flushes the encoder, and its remaining packets are written.
  EncodeAudio(job, ost, nullptr, "音频编码失败");
}

}  // namespace engine
