#pragma once
// Ctrl+C (SIGINT) and the session ending (SIGTERM) turned into a polite stop, for the
// command line and the window alike. While a StopSignals lives, such a signal sets
// Interrupted(), stores true in the stop flag it was given (an atomic store, safe inside a
// signal handler) and makes NotifyFd() readable, so that an event loop can watch it; the
// previous handlers come back afterwards.

#include <atomic>

namespace core {

class StopSignals {
 public:
  enum class Which { InterruptAndTerminate, InterruptOnly };

  explicit StopSignals(std::atomic<bool>* stopFlag = nullptr,
                       Which which = Which::InterruptAndTerminate);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  static bool Interrupted();
  // Readable once a signal has arrived: one byte per signal. -1 when no pipe could be made.
  static int NotifyFd();

 private:
  Which which_;
};

}  // namespace core
