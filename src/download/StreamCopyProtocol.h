#pragma once
// The stream-copy command of the program that holds the engine (wizconv-cli-all): the
// words that ask it for a copy, and the lines it reports on its standard output, one JSON
// object each. Both ends read this one file, so that they cannot drift apart.
//
//   stream-copy --output FILE --format NAME [--progress-ms N] [--log-level N] [--stall-ms N]
//               (--input URL [--representation ID] [--header NAME VALUE]... [--local-file]
//                [--container NAME])...
//
// Every value is an argument of its own: no word is ever split or read by a shell.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "download/StreamCopyWork.h"

namespace download {

constexpr const char* kStreamCopyCommand = "stream-copy";

// The words after the command's name; logLevel: the engine's level (0 quiet to 7 debug)
// of the lines to report.
std::vector<std::string> StreamCopyArguments(const StreamCopyRequest& request, int logLevel);
// The request those words ask for; false with the reason.
bool ParseStreamCopyArguments(const std::vector<std::string>& args, StreamCopyRequest& request,
                              int& logLevel, std::string& error);

struct StreamCopyReport {
  enum class Kind { Writing, Progress, Log, End };
  Kind What = Kind::End;
  std::string Text;  // Writing: the file's path; Log: the line
  int Level = 0;     // Log: the engine's level, 0 to 7
  int64_t Current = 0, Total = -1, Bytes = 0;  // Progress
  StreamCopyResult End;
};

// One line of standard output, its line break included.
std::string StreamCopyReportLine(const StreamCopyReport& report);
// The report of a line (without its line break); nothing when the line is no report.
std::optional<StreamCopyReport> ParseStreamCopyReport(const std::string& line);

}  // namespace download
