#pragma once
// What the converting subcommands (transcode, convert) share: the exit code of a run that
// Ctrl+C or SIGTERM stopped (core::StopSignals), engine log lines on standard error, and
// the progress line texts.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "appcore/RunJournal.h"
#include "cli/TerminalText.h"

namespace cli {

// The exit code of a run ended by Ctrl+C or SIGTERM.
constexpr int kInterruptedExit = 130;

// Sends the engine's log lines of `level` and more urgent ones to standard error, from
// whatever thread logs them. The levels are the engine's (llWarning by default).
void LogEngineToStandardError(int level);

// "00:01:05" of a count of microseconds; "--:--:--" for a negative one.
std::string ClockText(int64_t microseconds);

// The time a run still needs: what was done took `elapsedUs` for `doneUs` of `totalUs`
// media time. -1 when it cannot be told yet.
int64_t TimeLeftUs(int64_t elapsedUs, int64_t doneUs, int64_t totalUs);


// The newest run of `kind` ("convert", "download") that did not end, its journal's lock
// held, confined by `confine` (its files outside the run's folder or not of its names
// left out) and with what it left cleared as ClearLeftovers says (each file removed, each
// left out, each damaged journal set aside named on standard error); nothing, said on
// standard error, when there is none or a live run holds it (that run's process named).
std::optional<app::LeftJournal> TakeLeftRun(
    const std::string& command, const std::string& kind, bool keepTemporaries,
    bool removePartials, std::vector<std::string> (*confine)(app::RunJournalData&));

// Standard error is a terminal: progress lines overwrite each other there, elsewhere each
// report is a line of its own.
bool ProgressOnTerminal();

}  // namespace cli
