/*
 * Wraps a worker thread: TCustomWinThread holds one TEventWinThread at a time, which runs the work
 * handler on its own std::thread and then the termination handler on the main thread, sending any
 * exception to the error handler there. Each call a worker makes into the main thread goes through
 * core::MainThread::Call and is counted, so a main thread waiting in WaitForWorker can restart its
 * wait period. Stop(true) kills the current worker and builds a fresh one from the stored handlers
 * and priority, so a run always starts on a new worker. A killed worker whose main-thread call is
 * still on the stack is kept in retired_ until it finishes. The wait hooks are shared by the whole
 * process and guarded by a mutex.
 */
#include "http/WinThread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <chrono>

#include "core/MainThread.h"

namespace http {
namespace {

std::mutex& hooksMutex() {
  static std::mutex m;
  return m;
}
TCustomWinThread::WaitHooks& hooks() {
  static TCustomWinThread::WaitHooks h;
  return h;
}
// Hands back a copy taken under the lock, so hooks run without the mutex held and a hook may call
// SetWaitHooks without deadlocking.
TCustomWinThread::WaitHooks currentHooks() {
  std::lock_guard<std::mutex> lock(hooksMutex());
  return hooks();
}

// Set by each worker thread as it starts, so Stop and Current can tell a worker asking about
// itself from the main thread asking about the wrapper's worker.
thread_local TEventWinThread* tlsWorker = nullptr;
// Shared by every worker of every wrapper, so a call served for any of them starts a new wait
// period in WaitForWorker.
std::atomic<uint64_t> callsServed{0};

}  // namespace

// ---- TEventWinThread ----

TEventWinThread::TEventWinThread(TCustomWinThread& owner) : owner_(owner) {}

// A paused worker wakes because WaitWhilePaused also returns once terminated_ is set; without that
// the join would wait for ever.
TEventWinThread::~TEventWinThread() {
  terminated_ = true;
  SetPaused(false);
  Join();
}

// The first Resume starts the thread. A later one only lifts a pause, and a worker that has
// finished is never started again.
void TEventWinThread::Resume() {
  if (!suspended_) return;
  suspended_ = false;
  if (!thread_.joinable() && !finished_) {
    thread_ = std::thread([this] { ThreadMain(); });
  } else {
    SetPaused(false);
  }
}

void TEventWinThread::Kill() {
  killed_ = true;
  terminated_ = true;
  executing_ = false;
  SetPaused(false);
}

// On the main thread it keeps serving main-thread calls until the worker ends. The worker may be
// blocked in MainThread::Call, so a plain join would deadlock.
void TEventWinThread::Join() {
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) return;
  if (core::MainThread::IsMainThread()) {
    core::MainThread::WaitWhileServing([this] { return finished_.load(); });
  }
  thread_.join();
}

void TEventWinThread::SetPaused(bool paused) {
  {
    std::lock_guard<std::mutex> lock(pauseMutex_);
    paused_ = paused;
  }
  pauseSignal_.notify_all();
}

void TEventWinThread::WaitWhilePaused() {
  std::unique_lock<std::mutex> lock(pauseMutex_);
  pauseSignal_.wait(lock, [this] { return !paused_ || terminated_; });
}

bool TEventWinThread::SetPriority(TThreadPriority p) {
  priority_ = p;
  return ApplyPriority();
}

bool TEventWinThread::ApplyPriority() {
  const int tid = nativeTid_;
  // Before the thread starts there is no native id; the priority is only stored, and ThreadMain
  // applies it, so this reports success.
  if (tid == 0) return priorityApplied_ = true;  // applied when the thread starts
  const bool ok = core::ApplyThreadPriority(tid, priority_);
  priorityApplied_ = ok;
  return ok;
}

// A kill is checked before, inside and after the call, so a stopped worker neither runs fn nor
// goes on past it. An exception from fn is rethrown on the worker only when the owner's
// HandleException is off.
void TEventWinThread::CallInMainThread(const std::function<void()>& fn) {
  if (killed_) throw WorkerStopped{};
  std::exception_ptr pending;
  core::MainThread::Call([&] {
    // A worker stopped hard, or an owner being destroyed, gets nothing more run for it.
    if (killed_ || owner_.OwnerDestroying()) return;
    servingOnMain_ = true;
    ++callsServed;
    try {
      fn();
    } catch (...) {
      pending = std::current_exception();
    }
    servingOnMain_ = false;
  });
  if (killed_) throw WorkerStopped{};
  if (pending && !owner_.HandleException) std::rethrow_exception(pending);
}

void TEventWinThread::ThreadMain() {
  tlsWorker = this;
  nativeTid_ = static_cast<int>(syscall(SYS_gettid));
  ApplyPriority();
  if (!terminated_) {
    executing_ = true;
    // Runs fn on the main thread and hands back what it raised there.
    auto guardedMainCall = [this](const Handler& fn) {
      std::exception_ptr raised;
      CallInMainThread([&] {
        try {
          fn();
        } catch (...) {
          raised = std::current_exception();
        }
      });
      return raised;
    };
    auto reportError = [&] {
      if (!owner_.OwnerDestroying() && errorHandler) guardedMainCall(errorHandler);
    };
    try {
      try {
        if (work) work(owner_);
      } catch (const WorkerStopped&) {
        throw;
      } catch (...) {
        // Guarded even when HandleException is off: an exception must not end the process.
        reportError();
      }
      // The termination handler runs even after the work failed. If it raises, the error handler
      // is called in turn.
      if (terminationHandler && guardedMainCall(terminationHandler)) reportError();
    } catch (const WorkerStopped&) {
      // Stopped hard: nothing more runs for this worker.
    } catch (...) {
      // The error handler itself raised; there is no one left to tell.
    }
  }
  executing_ = false;
  // Set last, so Finished() never reports true while handlers are still running.
  finished_ = true;
  core::MainThread::Wake();  // a main thread waiting for this end sees it now
}

// ---- TCustomWinThread ----

TCustomWinThread::TCustomWinThread() { worker_ = MakeWorker(); }

TCustomWinThread::~TCustomWinThread() {
  destroying_ = true;
  if (worker_ && worker_->Executing()) Stop(true);
  worker_.reset();
  for (auto& w : retired_) w->Join();
  retired_.clear();
}

// Copies the stored handlers and priority so that a replacement worker behaves like the one it
// replaces.
std::unique_ptr<TEventWinThread> TCustomWinThread::MakeWorker() const {
  auto w = std::make_unique<TEventWinThread>(const_cast<TCustomWinThread&>(*this));
  w->work = work_;
  w->errorHandler = error_;
  w->terminationHandler = termination_;
  w->SetPriority(priority_);
  return w;
}

void TCustomWinThread::RetireFinished() {
  for (auto it = retired_.begin(); it != retired_.end();) {
    if ((*it)->Finished()) {
      (*it)->Join();
      it = retired_.erase(it);
    } else {
      ++it;
    }
  }
}

bool TCustomWinThread::Run() {
  // Stop(true) always swaps in a new worker, which is needed because a finished worker cannot be
  // resumed.
  Stop(true);
  RetireFinished();
  worker_->Resume();
  if (!WaitThread) return true;
  return WaitForWorker();
}

// Polls in 5 ms slices while serving main-thread calls. The limit counts only time in which no
// call was served. Example: with WaitTimeout 1000 and a call served at 800 ms, the period expires
// at about 1800 ms if no other call comes. By default the worker is then stopped and false is
// returned.
bool TCustomWinThread::WaitForWorker() {
  using Clock = std::chrono::steady_clock;
  TEventWinThread* w = worker_.get();
  auto periodStart = Clock::now();
  uint64_t seen = callsServed;
  for (;;) {
    core::MainThread::WaitWhileServing([w] { return w->Finished(); }, std::chrono::milliseconds(5));
    const WaitHooks h = currentHooks();
    if (h.processEvents) h.processEvents();
    if (w != worker_.get() || w->Finished() || destroying_) return true;
    if (h.terminating && h.terminating()) return true;
    if (callsServed != seen) {  // the worker asked for something: a new wait period starts
      seen = callsServed;
      periodStart = Clock::now();
      continue;
    }
    if (WaitTimeout > 0 && Clock::now() - periodStart >= std::chrono::milliseconds(WaitTimeout)) {
      bool terminateThread = true;
      if (OnWaitTimeoutExpired) OnWaitTimeoutExpired(*this, terminateThread);
      if (terminateThread) Stop(true);
      return !terminateThread;
    }
  }
}

// A soft stop only marks the worker, which sees it at its next IsTerminated. A hard stop run on
// the worker itself throws WorkerStopped, which ThreadMain catches.
void TCustomWinThread::Stop(bool immediately) {
  TEventWinThread& w = Current();
  if (!immediately) {
    w.Terminate();
    w.SetPaused(false);
    return;
  }
  w.Kill();
  if (&w == tlsWorker) throw WorkerStopped{};  // the worker stopping itself ends here
  std::unique_ptr<TEventWinThread> old = std::move(worker_);
  worker_ = MakeWorker();
  // Joining here would deadlock, because that call has to return before the worker can end.
  if (old->ServingOnMain() && core::MainThread::IsMainThread()) {
    // One of its calls is running further up this very stack: it ends when that returns.
    retired_.push_back(std::move(old));
  } else {
    old->Join();
  }
}

TEventWinThread& TCustomWinThread::Current() const {
  // A worker asks about itself, never about whichever worker the wrapper holds by now.
  if (tlsWorker && &tlsWorker->owner_ == this) return *tlsWorker;
  return *worker_;
}

bool TCustomWinThread::IsExecuting() const { return worker_->Executing(); }

// Blocks while the worker is paused, so a worker checking IsTerminated at its check points also
// waits there while suspended.
bool TCustomWinThread::IsTerminated() const {
  TEventWinThread& w = Current();
  w.WaitWhilePaused();
  return w.Terminated();
}

bool TCustomWinThread::IsSuspended() const { return worker_->Suspended(); }

void TCustomWinThread::SetSuspended(bool suspended) {
  Suspended = suspended;
  TEventWinThread& w = *worker_;
  if (suspended == w.Suspended()) return;
  if (suspended) {
    w.Pause();
  } else {
    w.Resume();
  }
}

void TCustomWinThread::CallInMainThread(const std::function<void()>& fn) {
  Current().CallInMainThread(fn);
}

TThreadPriority TCustomWinThread::GetPriority() const { return worker_->Priority(); }

bool TCustomWinThread::SetPriority(TThreadPriority p) {
  priority_ = p;
  return worker_->SetPriority(p);
}

bool TCustomWinThread::PriorityApplied() const { return worker_->PriorityApplied(); }

// Each setter stores the handler for future workers and also gives it to the current worker.
void TCustomWinThread::SetWorkHandler(TEventWinThread::WorkHandler h) {
  work_ = h;
  worker_->work = std::move(h);
}
void TCustomWinThread::SetErrorHandler(TEventWinThread::Handler h) {
  error_ = h;
  worker_->errorHandler = std::move(h);
}
void TCustomWinThread::SetTerminationHandler(TEventWinThread::Handler h) {
  termination_ = h;
  worker_->terminationHandler = std::move(h);
}

void TCustomWinThread::SetWaitHooks(WaitHooks h) {
  std::lock_guard<std::mutex> lock(hooksMutex());
  hooks() = std::move(h);
}

}  // namespace http
