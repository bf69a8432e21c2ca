/*
 * Reads a display matrix as a quarter turn plus an optional mirror, names the filters that undo
 * it, and runs decoded frames through them. TurnOfMatrix and TurnFilters only compute values.
 * TFrameTurner keeps a filter graph that Build makes from a frame's size, format and aspect. The
 * graph is rebuilt when SetTurn changes the turn or when a frame of another size or format
 * arrives. Upright hands back a frame the turner owns, copied into downward lines when a flip
 * leaves its lines pointing up.
 */
#include "enginebase/PictureTurn.h"

#include <cstdlib>
#include <utility>

#include "enginebase/LibraryCompat.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/error.h>
}

namespace engine {
namespace {

int Sign(int32_t value) { return value > 0 ? 1 : value < 0 ? -1 : 0; }

}  // namespace

TPictureTurn TurnOfMatrix(const int32_t* matrix) {
  if (!matrix) return {};
  // A coded point (p, q) shows at (a p + c q, b p + d q), y pointing down: the signs of
  // a, b, c, d say where the picture's right and down edges end up.
  const int32_t a = matrix[0], b = matrix[1], c = matrix[3], d = matrix[4];
  // When the diagonal terms dominate, the axes are kept (0 or 180); otherwise they are exchanged
  // (90 or 270). A tie goes to the diagonal, so a 45-degree matrix counts as 0 or 180.
  if (std::llabs(a) + std::llabs(d) >= std::llabs(b) + std::llabs(c)) {
    const int sa = Sign(a), sd = Sign(d);
    // A zero on the dominant axis gives no turn at all.
    if (sa == 0 || sd == 0) return {};
    if (sa > 0 && sd > 0) return {0, false};
    if (sa < 0 && sd > 0) return {0, true};    // left and right swapped
    if (sa > 0 && sd < 0) return {180, true};  // upside down: a turn and a mirror
    return {180, false};
  }
  const int sb = Sign(b), sc = Sign(c);
  if (sb == 0 || sc == 0) return {};
  if (sb > 0 && sc < 0) return {90, false};   // the right edge points down
  if (sb < 0 && sc > 0) return {270, false};  // the right edge points up
  if (sb > 0 && sc > 0) return {90, true};    // transposed
  return {270, true};                         // transposed the other way
}

TPictureTurn TurnOfStream(const AVStream* stream) { return TurnOfMatrix(DisplayMatrixOf(stream)); }

void UprightSize(const TPictureTurn& turn, int& width, int& height) {
  // Only quarter turns exchange the sides: 1920x1080 at 90 gives 1080x1920.
  if (turn.SwapsSides()) std::swap(width, height);
}

std::string TurnFilters(const TPictureTurn& turn) {
  switch (turn.Clockwise) {
    case 90:
      return turn.Mirrored ? "transpose=cclock_flip" : "transpose=clock";
    case 180:
      // A half turn followed by a mirror equals a vertical flip alone; without the mirror, both
      // flips together make the half turn.
      return turn.Mirrored ? "vflip" : "hflip,vflip";
    case 270:
      return turn.Mirrored ? "transpose=clock_flip" : "transpose=cclock";
    default:
      // Covers 0 and any unexpected value; only the mirror can remain.
      return turn.Mirrored ? "hflip" : "";
  }
}

void TFrameTurner::SetTurn(const TPictureTurn& turn) {
  // The same turn keeps the graph; a new one drops it, so the next Upright builds it again.
  if (turn == turn_) return;
  turn_ = turn;
  graph_.reset();
}

bool TFrameTurner::Build(const AVFrame* frame) {
  // Freeing the old graph also frees the filters that source_ and sink_ point to, so both pointers
  // are cleared at once.
  graph_.reset(avfilter_graph_alloc());
  source_ = sink_ = nullptr;
  // Each failure records the step and the library's text and drops the half-built graph, so the
  // next Upright tries again.
  auto failed = [this](const char* step, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    lastError_ = std::string("Cannot turn the picture upright (") + step + "): " + text;
    graph_.reset();
    return false;
  };
  if (!graph_) return failed("graph", AVERROR(ENOMEM));
  graph_->nb_threads = 1;
  const AVRational aspect =
      frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio : AVRational{1, 1};
  const std::string arguments =
      "video_size=" + std::to_string(frame->width) + "x" + std::to_string(frame->height) +
      ":pix_fmt=" + std::to_string(frame->format) + ":time_base=1/1000000:pixel_aspect=" +
      std::to_string(aspect.num) + "/" + std::to_string(aspect.den);
  int code = avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in",
                                          arguments.c_str(), nullptr, graph_.get());
  if (code < 0) return failed("buffer", code);
  code = avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr,
                                      nullptr, graph_.get());
  if (code < 0) return failed("buffersink", code);
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  if (outputs && inputs) {
    // outputs names the source's pad that feeds the parsed chain, and inputs names the sink's pad
    // that the chain ends in.
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source_;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink_;
    // Upright returns early when there is no turn, so the filter text here is never empty.
    code = avfilter_graph_parse_ptr(graph_.get(), TurnFilters(turn_).c_str(), &inputs, &outputs,
                                    nullptr);
  } else {
    code = AVERROR(ENOMEM);
  }
  // Whatever parsing leaves in the lists is freed whether it succeeded or not.
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  if (code < 0) return failed("filters", code);
  code = avfilter_graph_config(graph_.get(), nullptr);
  if (code < 0) return failed("configure", code);
  // The keys are recorded only on success; a failed build leaves graph_ null, which forces a
  // rebuild.
  width_ = frame->width;
  height_ = frame->height;
  format_ = frame->format;
  return true;
}

AVFrame* TFrameTurner::Upright(AVFrame* frame) {
  if (turn_.None() || !frame) return frame;
  if (!graph_ || frame->width != width_ || frame->height != height_ || frame->format != format_)
    if (!Build(frame)) return nullptr;
  if (!turned_) turned_.reset(av_frame_alloc());
  if (!turned_) {
    lastError_ = "Out of memory";
    return nullptr;
  }
  // Drops the previous result, which callers may use only until this call.
  av_frame_unref(turned_.get());
  // KEEP_REF leaves the caller's frame as it is; the source takes its own reference.
  int code = av_buffersrc_add_frame_flags(source_, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
  // The sink is read straight after each frame goes in; any error, including one saying that no
  // frame is ready, fails the call.
  if (code >= 0) code = av_buffersink_get_frame(sink_, turned_.get());
  if (code < 0) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    lastError_ = std::string("Cannot turn the picture upright: ") + text;
    return nullptr;
  }
  // A vertical flip only points at the last line and walks up; scalers and encoders want
  // lines that go down.
  if (turned_->linesize[0] < 0) {
    FramePtr copy(av_frame_alloc());
    if (!copy) {
      lastError_ = "Out of memory";
      return nullptr;
    }
    // Only size and format are needed for the buffers; av_frame_copy_props then brings timestamps
    // and the other properties.
    copy->width = turned_->width;
    copy->height = turned_->height;
    copy->format = turned_->format;
    if (av_frame_get_buffer(copy.get(), 0) < 0 || av_frame_copy(copy.get(), turned_.get()) < 0 ||
        av_frame_copy_props(copy.get(), turned_.get()) < 0) {
      lastError_ = "Out of memory";
      return nullptr;
    }
    // Replacing turned_ releases the reference to the flipped frame.
    turned_ = std::move(copy);
  }
  return turned_.get();
}

}  // namespace engine
