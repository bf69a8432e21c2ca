#pragma once
// Runs an outside program as a separate process and collects what it prints, within a
// time limit and an output limit, and can be cancelled at any moment. The arguments go to
// the program as they are (no shell sees them); the program runs in a process group of its
// own, so that killing it also ends whatever it started. Plain C++.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace download {

struct ProgramResult {
  enum class End { Exited, NotStarted, TimedOut, OutputTooLarge, Cancelled, Signalled };
  End How = End::NotStarted;
  int ExitCode = -1;   // Exited: the exit status; Signalled: the signal
  std::string Output;  // standard output, up to the limit
  std::string Errors;  // the end of standard error (the last 64 KiB)
  std::string Why;     // NotStarted: the reason
};

// The program a name stands for: a name with a slash as it is (when it is an executable
// file), otherwise the first executable file of that name in the folders of `path` (the
// PATH variable's form). Empty when there is none.
std::string FindProgram(const std::string& name, const std::string& path);

// How a run is bounded, stopped and read.
struct ProgramLimits {
  std::chrono::milliseconds TimeLimit{0};  // 0: none
  size_t OutputLimit = 32u * 1024 * 1024;  // of the standard output collected
  // Looked at every few milliseconds; once true the program is stopped.
  const std::atomic<bool>* Cancel = nullptr;
  // A cancel first sends this signal to the program alone, so that it can end cleanly, and
  // kills its group only when it has not ended within CancelGrace. 0: killed at once.
  int CancelSignal = 0;
  std::chrono::milliseconds CancelGrace{0};
  // The program itself has exited but something it started still holds its output open
  // (a helper left running in the background): what was written is read for this long,
  // then whatever is left of its group is killed and the run ends with the program's own
  // exit status. Waiting for the end of the output would wait for the helper instead.
  std::chrono::milliseconds ExitGrace{1500};
  // When set, standard output is handed here as it comes (on the calling thread) instead
  // of being collected. Returning false kills the program at once (it answered what it
  // must not): the run ends as Cancelled.
  std::function<bool(const char* data, size_t size)> OnOutput;
};

// Runs the program to its end on the calling thread. The program ends with that thread's
// process: it is sent SIGTERM when this process dies.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const ProgramLimits& limits);
// The same with a time limit, an output limit and a cancel flag (may be null) that kills
// the program at once.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         std::chrono::milliseconds timeLimit, size_t outputLimit,
                         const std::atomic<bool>* cancel = nullptr);

// One run at a time on a worker thread; the result is handed to the main thread.
class ProgramRun {
 public:
  ProgramRun() = default;
  ~ProgramRun();  // kills a running program and waits for the worker
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  std::chrono::milliseconds TimeLimit{60000};
  size_t OutputLimit = 32u * 1024 * 1024;

  // Starts the program; onEnd runs on the main thread with the result (Cancelled after a
  // Cancel), unless this object is gone by then. False while a run is going.
  bool Start(const std::string& program, const std::vector<std::string>& args,
             std::function<void(ProgramResult)> onEnd);
  // Kills the running program; its result follows as Cancelled.
  void Cancel();
  bool Running() const { return running_; }

 private:
  void Join();

  std::thread worker_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> running_{false};
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace download
