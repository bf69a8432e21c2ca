#pragma once
// The stream copy done in this process by the engine, on the copy's worker thread. The
// programs that hold the engine anyway (the window, wizconv-cli-all) choose it at
// start-up with UseInProcessStreamCopy(); wizconv-cli-all's stream-copy command is this
// work for the programs that do not.

#include <atomic>

#include "download/StreamCopyWork.h"
#include "download/engine/InputGuard.h"
#include "engine/CustomFFmpeg.h"

namespace download {

class InProcessStreamCopy final : public StreamCopyWork {
 public:
  StreamCopyResult Run(const StreamCopyRequest& request,
                       const StreamCopyReports& reports) override;
  void Stop() override;

 private:
  engine::TCustomFFmpeg job_;
  CopyWatch watch_;
  std::atomic<bool> stop_{false};
};

// Every copy of this program is done in this process from now on.
void UseInProcessStreamCopy();

}  // namespace download
