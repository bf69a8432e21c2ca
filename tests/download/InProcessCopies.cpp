// These tests drive the download run in this process, as the window does: its stream
// copies are made here by the engine. (wizconv-cli's copies by wizconv-cli-all are tested
// through the programs, in DownloadCommandTest.)
#include <gtest/gtest.h>

#include "download/engine/InProcessStreamCopy.h"

namespace {

class InProcessCopies : public ::testing::Environment {
 public:
  void SetUp() override { download::UseInProcessStreamCopy(); }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new InProcessCopies);

}  // namespace
