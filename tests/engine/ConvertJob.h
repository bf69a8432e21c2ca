#pragma once
// One engine job run the way the encoder component runs it, on the calling thread.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/CustomFFmpeg.h"

namespace convertjob {

struct Option {
  std::string name, value;
};

// Opens the inputs, applies the options, opens the output (joined when asked) and runs
// the conversion on this thread.
inline void Convert(engine::TCustomFFmpeg& job, const std::vector<std::string>& inputs,
                    const std::string& output, const std::vector<Option>& options = {},
                    bool join = false) {
  for (const auto& input : inputs) job.OpenInputFile(input);
  for (const auto& option : options) job.SetOption(option.name, option.value);
  ASSERT_GT(job.OpenOutput(output, join), 0) << job.LastError;
  job.JoinSetup();
  job.Transcode();
}

}  // namespace convertjob
