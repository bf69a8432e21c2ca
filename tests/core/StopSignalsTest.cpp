// Ctrl+C and SIGTERM turned into a polite stop: the flag, the stop target and the pipe
// an event loop watches, only while the kit lives, and the handlers before it afterwards.
#include "core/StopSignals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace core {
namespace {

volatile std::sig_atomic_t earlierHandlerCalls = 0;
extern "C" void earlierHandler(int) { earlierHandlerCalls = earlierHandlerCalls + 1; }

// Takes what the pipe holds; the number of bytes (signals) read.
int Drain() {
  int count = 0;
  pollfd p{StopSignals::NotifyFd(), POLLIN, 0};
  while (poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) {
    char byte;
    if (read(p.fd, &byte, 1) != 1) break;
    ++count;
  }
  return count;
}

TEST(StopSignals, EachSignalStopsPolitelyOnlyWhileTheKitLives) {
  struct sigaction earlier {};
  earlier.sa_handler = earlierHandler;
  sigemptyset(&earlier.sa_mask);
  struct sigaction savedInt {}, savedTerm{};
  sigaction(SIGINT, &earlier, &savedInt);
  sigaction(SIGTERM, &earlier, &savedTerm);

  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    earlierHandlerCalls = 0;
    std::atomic<bool> stop{false};
    {
      StopSignals kit(&stop);
      ASSERT_GE(StopSignals::NotifyFd(), 0);
      Drain();
      EXPECT_FALSE(StopSignals::Interrupted());
      raise(signal);
      EXPECT_TRUE(StopSignals::Interrupted());
      EXPECT_TRUE(stop.load());
      EXPECT_EQ(Drain(), 1) << "an event loop sees one byte per signal";
      EXPECT_EQ(earlierHandlerCalls, 0);
    }
    // The handler that was there before comes back; the stop target is forgotten.
    stop = false;
    raise(signal);
    EXPECT_EQ(earlierHandlerCalls, 1);
    EXPECT_FALSE(stop.load());
    EXPECT_EQ(Drain(), 0);
  }

  // Only Ctrl+C: SIGTERM keeps its handler.
  earlierHandlerCalls = 0;
  {
    StopSignals kit(nullptr, StopSignals::Which::InterruptOnly);
    raise(SIGTERM);
    EXPECT_EQ(earlierHandlerCalls, 1);
    EXPECT_FALSE(StopSignals::Interrupted());
    raise(SIGINT);
    EXPECT_TRUE(StopSignals::Interrupted());
    EXPECT_EQ(earlierHandlerCalls, 1);
    Drain();
  }
  sigaction(SIGINT, &savedInt, nullptr);
  sigaction(SIGTERM, &savedTerm, nullptr);
}

}  // namespace
}  // namespace core
