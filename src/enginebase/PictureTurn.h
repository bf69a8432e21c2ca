#pragma once
// How a video stream's display matrix shows its coded picture: turned by quarter turns and
// perhaps mirrored, as phones record pictures held upright. Pictures are turned upright
// before anything else is done with them, so that outputs, thumbnails and previews show
// what a player shows.

#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
}

#include "enginebase/LibraryPtr.h"

namespace engine {

struct TPictureTurn {
  int Clockwise = 0;      // quarter turns to show the picture upright: 0, 90, 180 or 270
  bool Mirrored = false;  // then flipped left to right
  bool None() const { return Clockwise == 0 && !Mirrored; }
  bool SwapsSides() const { return Clockwise == 90 || Clockwise == 270; }
  // The rotation a player names (counterclockwise degrees, as ffprobe prints it).
  int Rotation() const { return Clockwise == 90 ? -90 : Clockwise == 270 ? 90 : Clockwise; }
  bool operator==(const TPictureTurn&) const = default;
};

// From a display matrix (null: no turn). Turns that are not quarter turns go to the nearest.
TPictureTurn TurnOfMatrix(const int32_t* matrix);
TPictureTurn TurnOfStream(const AVStream* stream);
// The size the picture shows upright.
void UprightSize(const TPictureTurn& turn, int& width, int& height);
// The filters that turn a picture ("" for none).
std::string TurnFilters(const TPictureTurn& turn);

struct FilterGraphRelease {
  void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};

// Turns decoded pictures upright through the filters above; the graph follows changes of
// the pictures' size or format.
class TFrameTurner {
 public:
  void SetTurn(const TPictureTurn& turn);
  const TPictureTurn& Turn() const { return turn_; }
  // The picture upright: the frame itself when there is no turn, else a frame the turner
  // owns until its next call. Null when the libraries fail (LastError says why).
  AVFrame* Upright(AVFrame* frame);
  const std::string& LastError() const { return lastError_; }

 private:
  bool Build(const AVFrame* frame);

  TPictureTurn turn_;
  std::unique_ptr<AVFilterGraph, FilterGraphRelease> graph_;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  int width_ = 0, height_ = 0, format_ = -1;
  FramePtr turned_;
  std::string lastError_;
};

}  // namespace engine
