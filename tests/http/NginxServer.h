/*
 * Runs a real nginx process for HTTP tests. The constructor writes a configuration under the
 * prefix folder, forks and execs nginx in the foreground on a loopback port, and polls until that
 * port accepts a connection. The destructor sends SIGTERM and reaps the child. A port is found by
 * binding to port 0 and reading back what the kernel assigned, and a failed start is retried on a
 * new port up to five times. Only a positive pid_ marks success: available(), the destructor and
 * the retry loop all test it.
 */
#pragma once
// nginx on loopback, started by a test with its own configuration and prefix folder on a
// free port, and stopped when the object goes. Skips (available() false) when nginx is
// not installed.

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace httptest {

class NginxServer {
 public:
  // Serves the files of `root`. `serverExtra` goes into the server block (locations,
  // limits); `accessLog` writes each request's address, status and Range header to
  // AccessLogPath().
  explicit NginxServer(const std::filesystem::path& prefix, const std::filesystem::path& root,
                       const std::string& serverExtra = "", bool accessLog = false)
      : prefix_(prefix) {
    // Without the program, pid_ stays -1, so available() is false and the destructor does nothing.
    if (!std::filesystem::exists(kProgram)) return;
    std::filesystem::create_directories(prefix / "logs");
    // The port from FreePort was free only when it was checked, so nginx can fail to bind it and
    // exit. The next attempt then picks a fresh port. After five failures pid_ is still -1.
    for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
      port_ = FreePort();
      const auto conf = prefix / "nginx.conf";
      // This is rewritten on each attempt because the listen port changes. With daemon and
      // master_process off, the forked child is nginx itself, so its pid is the one the destructor
      // signals and waits for. The pid file and all temp paths are kept under the prefix.
      std::ofstream(conf) << "daemon off;\n"
                          << "master_process off;\n"
                          << "worker_processes 1;\n"
                          << "error_log " << (prefix / "logs/error.log").string() << ";\n"
                          << "pid " << (prefix / "nginx.pid").string() << ";\n"
                          << "events { worker_connections 64; }\n"
                          << "http {\n"
                          << "  log_format ranges '$request_uri $status \"$http_range\"';\n"
                          << (accessLog ? "  access_log " + AccessLogPath().string() + " ranges;\n"
                                        : std::string("  access_log off;\n"))
                          << "  client_body_temp_path " << (prefix / "body").string() << ";\n"
                          << "  proxy_temp_path " << (prefix / "proxy").string() << ";\n"
                          << "  fastcgi_temp_path " << (prefix / "fastcgi").string() << ";\n"
                          << "  uwsgi_temp_path " << (prefix / "uwsgi").string() << ";\n"
                          << "  scgi_temp_path " << (prefix / "scgi").string() << ";\n"
                          << "  server {\n"
                          << "    listen 127.0.0.1:" << port_ << ";\n"
                          << "    root " << root.string() << ";\n"
                          << serverExtra
                          << "  }\n"
                          << "}\n";
      const pid_t pid = fork();
      if (pid == 0) {
        // The strings are built in the child before execl. The -e option points the early error
        // log into the prefix as well.
        const std::string p = prefix.string() + "/", c = conf.string(),
                          e = (prefix / "logs/error.log").string();
        execl(kProgram, kProgram, "-p", p.c_str(), "-c", c.c_str(), "-e", e.c_str(),
              static_cast<char*>(nullptr));
        // This is reached only when execl fails. _exit skips the atexit handlers and stream
        // flushes that the forked copy of the test process would otherwise run a second time.
        _exit(127);
      }
      // Ready when it accepts a connection; gone when it could not start.
      for (int i = 0; i < 200; ++i) {
        // This polls up to 200 times, 10 ms apart, for about two seconds. A child that has already
        // exited could not start, for example because the port was taken, so polling stops and the
        // outer loop retries.
        if (waitpid(pid, nullptr, WNOHANG) == pid) break;
        // A successful connect means nginx is listening. Setting pid_ here also ends the outer
        // loop.
        if (Accepts(port_)) {
          pid_ = pid;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      // On a failed attempt, kill stops a child still running after the polling, and the blocking
      // wait reaps it.
      if (pid_ <= 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  }
  ~NginxServer() {
    if (pid_ <= 0) return;
    // waitpid blocks until nginx has exited, so its port and files are released when the object is
    // gone.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  // Copies are deleted because two copies would both signal and reap the same child.
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  bool available() const { return pid_ > 0; }
  std::filesystem::path AccessLogPath() const { return prefix_ / "logs/access.log"; }
  std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  static constexpr const char* kProgram = "/usr/sbin/nginx";

  // Binding to port 0 on loopback makes the kernel assign an unused port, which getsockname reads
  // back. The socket is closed before nginx binds, which is why the constructor retries.
  static int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
  }
  static bool Accepts(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
  }

  std::filesystem::path prefix_;
  int port_ = 0;
  // -1 until a started nginx accepted a connection.
  pid_t pid_ = -1;
};

}  // namespace httptest
