/*
 * Test helpers for adding real media to a main window. WaitFor pumps the Qt event loop and the
 * main-thread queue until a condition holds. LoadCodecs loads the engine libraries from "lib"
 * unless they are already loaded. AddAndWait runs both around AddFiles.
 */
#include "StepOneSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <thread>

#include "core/MainThread.h"
#include "enginebase/LibraryBinding.h"

namespace mwtest {

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  // done() is checked before the timer, so a condition that already holds returns true at once,
  // even with a zero timeout.
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    core::MainThread::ProcessPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void LoadCodecs() {
  if (!engine::EngineLibrariesLoaded()) {
    ASSERT_TRUE(engine::LoadEngineLibraries("lib")) << engine::LastLoadError();
  }
}

void AddAndWait(app::TFormMain& window, const std::vector<std::string>& paths) {
  LoadCodecs();
  window.TaskPage().AddFiles(paths);
  ASSERT_TRUE(WaitFor([&] { return !window.TaskPage().AddingFiles(); }));
}

}  // namespace mwtest
