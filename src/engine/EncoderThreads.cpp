/*
 * Answers two questions about a job's opened outputs by walking its stream slots: whether any slot
 * carries video, and how many threads its video encoders may use.
 */
#include "engine/EncoderThreads.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace engine {
namespace {

bool IsVideo(const TOutputStreamSlot& slot) {
  return slot.Stream && slot.Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
}

}  // namespace

bool HasVideoOutput(const TCustomFFmpeg& job) {
  for (const TOutputStreamSlot& slot : job.OutputStreamSlots) {
    if (IsVideo(slot)) return true;
  }
  return false;
}

int VideoEncoderThreads(const TCustomFFmpeg& job) {
  if (job.Control.ThreadCount == 1) return 1;
  constexpr int kThreading =
      AV_CODEC_CAP_FRAME_THREADS | AV_CODEC_CAP_SLICE_THREADS | AV_CODEC_CAP_OTHER_THREADS;
  for (const TOutputStreamSlot& slot : job.OutputStreamSlots) {
    // Copied streams and slots without an encoder encode nothing, so they never raise the count.
    if (!IsVideo(slot) || slot.StreamCopy || !slot.Encoder) continue;
    // One encoder with any threading capability is enough to grant the job's ThreadCount.
    if (slot.Encoder->capabilities & kThreading) return job.Control.ThreadCount;
  }
  return 1;
}

}  // namespace engine
