#pragma once
// What a job's opened outputs will ask of the machine, answered by the engine from its
// stream slots, so that a scheduler above it needs to know nothing of codec capabilities.

#include "engine/CustomFFmpeg.h"

namespace engine {

// Whether one of the opened outputs has a video stream (encoded or copied).
bool HasVideoOutput(const TCustomFFmpeg& job);

// How many threads the video encoders of the opened outputs may use: 1 when none can use
// more or the job was told to use one, else the job's ThreadCount (0: as many as the
// libraries choose, which is every core).
int VideoEncoderThreads(const TCustomFFmpeg& job);

}  // namespace engine
