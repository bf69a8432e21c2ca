/*
 * Test helpers shared by the suites: scratch and state folders for each process under the test-tmp
 * root, program and source locations taken from the environment, a child-process runner, and a
 * scripted message handler. Folder names carry the process id, so test programs running at the
 * same time stay apart. RunProcess starts a child and collects its output and exit code.
 * ProcessEnds only watches a pid it is given.
 */
#include "TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace testsupport {
namespace {
// An unset variable and an empty one both give the fallback.
fs::path fromEnv(const char* name, const fs::path& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? fs::path(v) : fallback;
}

// The runs of a test process (and of the programs it starts) keep their journals in a
// state folder of its own: never in the user's, never one another test process reads.
const bool kOwnStateFolder = [] {
  // Runs during static initialization, before any test starts a program. It overwrites
  // XDG_STATE_HOME so every child inherits it. The folder itself is not created here.
  const fs::path folder = fromEnv("WIZCONV_TEST_TMP", WIZCONV_DEFAULT_TEST_TMP) /
                          ("state-" + std::to_string(getpid()));
  setenv("XDG_STATE_HOME", folder.c_str(), 1);
  // Static so the captureless exit handler can reach the path. Errors during removal are swallowed
  // through ec.
  static const std::string remove = folder.string();
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(remove, ec);
  });
  return true;
}();
}  // namespace

TempDir::TempDir() {
  // One counter serves every TempDir in the process. A name already on disk, for example from an
  // earlier process with the same pid, is skipped and the next number is tried.
  static std::atomic<int> counter{0};
  fs::path root = fromEnv("WIZCONV_TEST_TMP", WIZCONV_DEFAULT_TEST_TMP);
  fs::create_directories(root);
  for (;;) {
    path_ = root / ("t" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    if (fs::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may have made parts read-only; give them back before removing.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // Adds owner read, write and search to each entry without dropping other bits. Iteration and
    // removal stop quietly on the first error.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

fs::path TempDir::write(const std::string& name, const std::string& bytes) const {
  fs::path p = path_ / name;
  // The name may hold subfolders, and they are made here first.
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + p.string());
  return p;
}

fs::path RuntimeDir() { return fromEnv("WIZCONV_RUNTIME_DIR", WIZCONV_DEFAULT_RUNTIME_DIR); }
fs::path SourceDir() { return fromEnv("WIZCONV_SOURCE_DIR", WIZCONV_DEFAULT_SOURCE_DIR); }

std::string PercentEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // Only the unreserved characters pass unchanged. Every other byte, including each byte of a
    // UTF-8 sequence, becomes %XX in upper-case hex; for example, a space gives %20.
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // Taking the byte as unsigned char keeps isalnum's argument in range and keeps the high
      // nibble between 0 and 15.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  // A file that cannot be opened yields no characters, so the result is an empty string, the same
  // as for an empty file.
  ss << in.rdbuf();
  return ss.str();
}

ScriptedMessages::ScriptedMessages() { core::Messages::Install(this); }
ScriptedMessages::~ScriptedMessages() { core::Messages::Install(nullptr); }

core::MessageAnswer ScriptedMessages::Show(core::MessageKind kind, const std::string& caption,
                                           const std::string& text) {
  // Every message is recorded. Queued answers are used in order; after they run out, Confirmation
  // gets No and every other kind gets Ok.
  shown.push_back({kind, caption, text});
  if (!answers_.empty()) {
    auto a = answers_.front();
    answers_.pop_front();
    return a;
  }
  return kind == core::MessageKind::Confirmation ? core::MessageAnswer::No
                                                 : core::MessageAnswer::Ok;
}

}  // namespace testsupport

namespace testsupport {

std::string ProgramPath(const std::string& name) { return (RuntimeDir() / name).string(); }

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input,
                         int timeoutSeconds,
                         const std::function<void(int pid, const ProcessResult& soFar)>& watch) {
  ProcessResult result;
  int in[2], out[2], err[2];
  // O_CLOEXEC keeps the pipe ends out of other children, and dup2 onto 0, 1 and 2 clears the flag
  // on those copies only.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return result;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv takes argv[0] as the path itself, with no PATH search. Exit code 127 reports a failed
    // exec.
    execv(args[0], args.data());
    _exit(127);
  }
  // The parent must drop the child's ends of the pipes, or its reads would never see end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (pid < 0) return result;
  // Feed the input and read both outputs without letting a full pipe block the child.
  size_t written = 0;
  // With no input, the child sees end of file on stdin at once.
  if (input.empty()) close(in[1]);
  bool inOpen = !input.empty(), outOpen = true, errOpen = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while ((outOpen || errOpen) && std::chrono::steady_clock::now() < deadline) {
    pollfd fds[3];
    int n = 0;
    if (outOpen) fds[n++] = {out[0], POLLIN, 0};
    if (errOpen) fds[n++] = {err[0], POLLIN, 0};
    if (inOpen) fds[n++] = {in[1], POLLOUT, 0};
    // The 100 ms wait lets the deadline be checked even while the child is silent.
    if (poll(fds, n, 100) <= 0) continue;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in[1]) {
        const ssize_t w = write(in[1], input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // A write error also ends feeding, and the rest of the input is dropped.
        if (w <= 0 || written == input.size()) {
          close(in[1]);
          inOpen = false;
        }
        continue;
      }
      char buf[65536];
      const ssize_t r = read(fds[i].fd, buf, sizeof buf);
      std::string& target = fds[i].fd == out[0] ? result.out : result.err;
      // A read of zero (end of file, which also follows a hang-up) or an error closes that stream.
      if (r > 0) {
        target.append(buf, static_cast<size_t>(r));
      } else {
        (fds[i].fd == out[0] ? outOpen : errOpen) = false;
      }
    }
    // watch gets the pid and the output so far after each round in which poll reported something.
    if (watch) watch(pid, result);
  }
  if (inOpen) close(in[1]);
  // An output still open here means the deadline passed. The child is killed, so its exit code
  // becomes -1 because it did not exit normally.
  if (outOpen || errOpen) kill(pid, SIGKILL);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool ProcessEnds(int pid, int withinMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(withinMs);
  for (;;) {
    // kill with signal 0 fails once the pid no longer exists, that is, after the process has been
    // reaped.
    if (::kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state letter follows the last ')', because the command name inside the parentheses may
    // contain one itself. Z or X counts as ended even though the pid still exists.
    const size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() &&
        (line[close + 2] == 'Z' || line[close + 2] == 'X'))
      return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The check repeats every 20 ms until withinMs has passed, and then the function returns
    // false.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace testsupport
