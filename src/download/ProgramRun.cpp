#include "download/ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "core/MainThread.h"

namespace download {
namespace {

constexpr size_t kErrorTail = 64 * 1024;

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

bool makePipe(Fd& read, Fd& write) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read.Reset(fds[0]);
  write.Reset(fds[1]);
  return true;
}

}  // namespace

std::string FindProgram(const std::string& name, const std::string& path) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : std::string();
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    // An empty entry is the current folder, as for the shell.
    std::string dir = path.substr(start, end - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    if (isExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return {};
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         std::chrono::milliseconds timeLimit, size_t outputLimit,
                         const std::atomic<bool>* cancel) {
  ProgramLimits limits;
  limits.TimeLimit = timeLimit;
  limits.OutputLimit = outputLimit;
  limits.Cancel = cancel;
  return RunProgram(program, args, limits);
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const ProgramLimits& limits) {
  ProgramResult result;
  Fd outRead, outWrite, errRead, errWrite, execRead, execWrite;
  Fd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!makePipe(outRead, outWrite) || !makePipe(errRead, errWrite) ||
      !makePipe(execRead, execWrite) || devNull.get() < 0) {
    result.Why = std::strerror(errno);
    return result;
  }
  // Everything the child needs is made before the fork: after it, only calls that are
  // safe in a copy of a threaded process.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid < 0) {
    result.Why = std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    // A program left without us would run on unwatched (a copy, an extractor that hangs).
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    ::dup2(devNull.get(), 0);
    ::dup2(outWrite.get(), 1);
    ::dup2(errWrite.get(), 2);
    // The exec error pipe is kept (close-on-exec) to tell the parent why exec failed.
    const int keep = execWrite.get();
    for (int fd = 3; fd < keep; ++fd) ::close(fd);
    ::close_range(static_cast<unsigned>(keep) + 1, ~0u, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::execv(program.c_str(), argv.data());
    const int error = errno;
    (void)!::write(keep, &error, sizeof error);
    ::_exit(127);
  }
  outWrite.Close();
  errWrite.Close();
  execWrite.Close();
  ::setpgid(pid, pid);  // also from here, so that the kill below cannot miss the group

  int execError = 0;
  if (::read(execRead.get(), &execError, sizeof execError) ==
      static_cast<ssize_t>(sizeof execError)) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.Why = std::strerror(execError);
    return result;
  }

  const auto now = [] { return std::chrono::steady_clock::now(); };
  const auto deadline = limits.TimeLimit.count() > 0 ? now() + limits.TimeLimit
                                                     : std::chrono::steady_clock::time_point::max();
  result.How = ProgramResult::End::Exited;
  bool killed = false;
  auto kill = [&](ProgramResult::End why) {
    if (killed) return;
    killed = true;
    result.How = why;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  };
  // A cancel asks politely first when the caller wants that, then kills after the grace.
  std::optional<std::chrono::steady_clock::time_point> graceEnd;
  auto watch = [&] {
    if (limits.Cancel && limits.Cancel->load()) {
      if (limits.CancelSignal == 0) {
        kill(ProgramResult::End::Cancelled);
      } else if (!graceEnd) {
        graceEnd = now() + limits.CancelGrace;
        ::kill(pid, limits.CancelSignal);
      }
    }
    if (graceEnd && now() >= *graceEnd) kill(ProgramResult::End::Cancelled);
    if (now() >= deadline) kill(ProgramResult::End::TimedOut);
  };
  // The process's descriptor becomes readable when it ends, so the end is seen at once;
  // a kernel without it leaves the looks every few milliseconds.
  const Fd ended(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  // Whether the program itself has exited; it is not reaped yet, so its process group
  // cannot have been given to anything else.
  const auto programExited = [pid] {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
  };
  std::optional<std::chrono::steady_clock::time_point> exitedAt;
  // Once the leftovers of an exited program are killed, what they wrote before is read
  // for a moment more (one that escaped the group keeps its copy of the output open).
  std::optional<std::chrono::steady_clock::time_point> drainEnd;
  char block[65536];
  bool outOpen = true, errOpen = true;
  while ((outOpen || errOpen) && !killed) {
    pollfd fds[3] = {{outOpen ? outRead.get() : -1, POLLIN, 0},
                     {errOpen ? errRead.get() : -1, POLLIN, 0},
                     {exitedAt ? -1 : ended.get(), POLLIN, 0}};
    const int ready = ::poll(fds, 3, 20);
    watch();
    if (killed) continue;
    if (!exitedAt && programExited()) exitedAt = now();
    if (exitedAt && !drainEnd && now() - *exitedAt >= limits.ExitGrace) {
      ::kill(-pid, SIGKILL);
      drainEnd = now() + std::chrono::milliseconds(200);
    }
    if (drainEnd && now() >= *drainEnd) break;
    if (ready <= 0) continue;
    if (fds[0].revents) {
      const ssize_t n = ::read(outRead.get(), block, sizeof block);
      if (n <= 0) {
        outOpen = n < 0 && errno == EINTR;
      } else if (limits.OnOutput) {
        if (!limits.OnOutput(block, static_cast<size_t>(n))) kill(ProgramResult::End::Cancelled);
      } else if (result.Output.size() + static_cast<size_t>(n) > limits.OutputLimit) {
        kill(ProgramResult::End::OutputTooLarge);
      } else {
        result.Output.append(block, static_cast<size_t>(n));
      }
    }
    if (fds[1].revents) {
      const ssize_t n = ::read(errRead.get(), block, sizeof block);
      if (n <= 0) {
        errOpen = n < 0 && errno == EINTR;
      } else {
        result.Errors.append(block, static_cast<size_t>(n));
        if (result.Errors.size() > 2 * kErrorTail)
          result.Errors.erase(0, result.Errors.size() - kErrorTail);
      }
    }
  }
  // The output is closed: wait for the end, within the same limits (a program may close
  // its output and go on).
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, killed ? 0 : WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    watch();
    if (killed) continue;
    if (ended.get() >= 0) {
      pollfd fd = {ended.get(), POLLIN, 0};
      ::poll(&fd, 1, 20);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (result.Errors.size() > kErrorTail) result.Errors.erase(0, result.Errors.size() - kErrorTail);
  if (!killed) {
    if (WIFEXITED(status)) {
      result.ExitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      result.How = ProgramResult::End::Signalled;
      result.ExitCode = WTERMSIG(status);
    }
  }
  return result;
}

ProgramRun::~ProgramRun() {
  *alive_ = false;
  cancel_ = true;
  Join();
}

void ProgramRun::Join() {
  if (!worker_.joinable()) return;
  // The worker never waits for the main thread (its result is posted), so a plain join
  // cannot deadlock.
  worker_.join();
}

bool ProgramRun::Start(const std::string& program, const std::vector<std::string>& args,
                       std::function<void(ProgramResult)> onEnd) {
  if (running_) return false;
  Join();
  cancel_ = false;
  running_ = true;
  const std::shared_ptr<bool> alive = alive_;
  worker_ = std::thread([this, program, args, onEnd = std::move(onEnd), alive] {
    ProgramResult result = RunProgram(program, args, TimeLimit, OutputLimit, &cancel_);
    core::MainThread::Post([this, alive, onEnd, result = std::move(result)]() mutable {
      if (!*alive) return;
      running_ = false;
      if (onEnd) onEnd(std::move(result));
    });
  });
  return true;
}

void ProgramRun::Cancel() { cancel_ = true; }

}  // namespace download
