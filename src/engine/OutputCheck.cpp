// The last step of a run: each output file is read back as a player would read it. A file
// the libraries wrote but cannot read again (an encoder that gave no packet, a header that
// promises more than there is), or audio or video that ended far before its input did, is
// a failed job: "succeeded" must mean the user has a file that plays to its end.

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/TranscodeSteps.h"
#include "enginebase/ErrorText.h"
#include "enginebase/FFmpegException.h"

namespace engine {
namespace {

// Outputs that are not one readable file, or that no demuxer reads without being told
// their layout.
bool ReadBackPossible(const AVOutputFormat* format) {
  if (format->flags & AVFMT_NOFILE) return false;
  for (const char* name : {"rawvideo", "image2", "image2pipe", "null", "crc", "framecrc", "md5",
                           "framemd5", "hash", "framehash", "streamhash", "rtp", "rtp_mpegts",
                           "segment", "stream_segment", "tee", "fifo", "hls", "dash"})
    if (std::strcmp(format->name, name) == 0) return false;
  return true;
}

// Limits the user chose that make an output shorter than its input on purpose.
bool ShortenedOnPurpose(const TCustomFFmpeg& job, AVMediaType type) {
  if (job.StopRequested || job.Timing.Shortest || job.Output.LimitFileSize > 0 || job.Timing.CopyTs)
    return true;
  if (job.Timing.RecordingTime != std::numeric_limits<int64_t>::max()) return true;
  const int limit = type == AVMEDIA_TYPE_VIDEO ? 0 : 1;
  if (job.Timing.MaxFrames[limit] != std::numeric_limits<int32_t>::max()) return true;
  if (type == AVMEDIA_TYPE_VIDEO && !job.Video.VideoFilters.empty()) return true;
  for (const auto& scales : job.Inputs.InputTsScales)
    for (double scale : scales)
      if (scale != 0.0) return true;
  return false;
}

// Seconds of its source that an output stream should hold: the source stream's length,
// else its file's when the file holds that stream alone; negative when the input does not
// say (or only guesses from its bit rate).
double ExpectedSeconds(const TCustomFFmpeg& job, const TInputStream& source) {
  const AVStream* stream = source.Stream;
  const AVFormatContext* input = job.Inputs.InputFiles[source.FileIndex].get();
  // A start position or an offset the user gave moves the part that is converted.
  const int64_t start = input->start_time == AV_NOPTS_VALUE ? 0 : input->start_time;
  if (job.Inputs.InputTsOffsets[source.FileIndex] + start != 0) return -1.0;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
    return stream->duration * av_q2d(stream->time_base);
  if (input->duration == AV_NOPTS_VALUE || input->duration <= 0 ||
      input->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
    return -1.0;
  // The file's length is the stream's only when nothing else (a late subtitle, a longer
  // picture) can have made it.
  for (unsigned i = 0; i < input->nb_streams; ++i)
    if (input->streams[i] != stream && !IsCoverPicture(input->streams[i])) return -1.0;
  return input->duration / 1e6;
}

double StreamSeconds(const AVFormatContext* file, const AVStream* stream) {
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
    return stream->duration * av_q2d(stream->time_base);
  if (file->duration != AV_NOPTS_VALUE && file->duration > 0) return file->duration / 1e6;
  return -1.0;
}

}  // namespace

void CheckWrittenOutput(TCustomFFmpeg& job, int index) {
  AVFormatContext* output = job.Output.OutputFiles[index];
  const TOutputTarget* target = job.OutputTargetOf(output);
  if (!target || !target->HasFile || !ReadBackPossible(output->oformat)) return;
  const std::string path = target->CurrentPath();
  if (path.empty()) return;
  if (output->pb) avio_flush(output->pb);

  const std::string name = target->FinalPath.empty() ? target->FinalName : target->FinalPath;
  AVFormatContext* opened = nullptr;
  // A local path, whatever its start looks like ("c:d.avi" names no protocol).
  int code = avformat_open_input(&opened, ("file:" + path).c_str(), nullptr, nullptr);
  FormatContextPtr file(opened);
  if (code >= 0) code = avformat_find_stream_info(file.get(), nullptr);
  if (code < 0)
    throw FFmpegException(FormatText("The output \"%s\" cannot be read back: %s", name.c_str(),
                                     ErrorCodeText(code).c_str()));

  // Joined segments move their inputs' offsets as they go: only a single input is measured.
  if (job.Output.JoinMode) return;
  for (const TOutputStream& ost : job.Run->Outputs) {
    if (ost.FileIndex != index || ost.Cover) continue;
    const AVMediaType type = OutputType(ost);
    if (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_VIDEO) continue;
    if (ost.Index >= static_cast<int>(file->nb_streams) || ShortenedOnPurpose(job, type)) continue;
    const double expected = ExpectedSeconds(job, job.Run->Inputs[ost.SourceIndex]);
    const double written = StreamSeconds(file.get(), file->streams[ost.Index]);
    if (expected <= 0 || written < 0) continue;
    if (written < expected / 2 && expected - written > 0.5)
      throw FFmpegException(FormatText(
          "The %s of the output \"%s\" lasts %.2f s, far shorter than its input's %.2f s",
          type == AVMEDIA_TYPE_AUDIO ? "audio" : "video", name.c_str(), written, expected));
  }
}

}  // namespace engine
