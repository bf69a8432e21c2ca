/*
 * Routes SIGINT, and optionally SIGTERM, to one handler that sets a flag, stores true in the
 * registered atomic and writes one byte to a pipe. The destructor puts the previous handlers back
 * and clears the atomic pointer.
 */
#include "core/StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

namespace core {
namespace {

volatile std::sig_atomic_t interrupted = 0;
// The handler reads this pointer, so it is volatile and set before the handlers are installed.
std::atomic<bool>* volatile stopTarget = nullptr;
int notifyPipe[2] = {-1, -1};
struct sigaction previousInt {}, previousTerm{};

extern "C" void onStopSignal(int) {
  interrupted = 1;
  if (std::atomic<bool>* target = stopTarget) target->store(true);
  if (notifyPipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(notifyPipe[1], &byte, 1);
  }
}

// Made once and kept: a signal may arrive at any time, and the handler never blocks on it.
void MakeNotifyPipe() {
  if (notifyPipe[0] >= 0) return;
  int fds[2];
  if (pipe(fds) != 0) return;
  for (int fd : fds) fcntl(fd, F_SETFD, FD_CLOEXEC);
  // With the write end non-blocking, a full pipe makes the handler's write fail instead of
  // blocking.
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  notifyPipe[0] = fds[0];
  notifyPipe[1] = fds[1];
}

}  // namespace

StopSignals::StopSignals(std::atomic<bool>* stopFlag, Which which) : which_(which) {
  static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set from a signal");
  MakeNotifyPipe();
  interrupted = 0;
  stopTarget = stopFlag;
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART resumes system calls that the signal interrupted.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &previousInt);
  if (which_ == Which::InterruptAndTerminate) sigaction(SIGTERM, &action, &previousTerm);
}

StopSignals::~StopSignals() {
  sigaction(SIGINT, &previousInt, nullptr);
  if (which_ == Which::InterruptAndTerminate) sigaction(SIGTERM, &previousTerm, nullptr);
  stopTarget = nullptr;
}

bool StopSignals::Interrupted() { return interrupted != 0; }

int StopSignals::NotifyFd() { return notifyPipe[0]; }

}  // namespace core
