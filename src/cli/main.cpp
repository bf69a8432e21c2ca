// wizconv-cli: the converter's workflows without windows.
//
// Built twice: wizconv-cli-all holds every command; wizconv-cli holds only those that do
// not need the media libraries (fetch, download) and hands every other command line to
// wizconv-cli-all beside it. Loading the media libraries costs a twentieth of a second
// per start, which a quick transfer should not pay; the few downloads that need the
// engine (HLS, DASH, a picture joined to its sound) run wizconv-cli-all's stream-copy for
// that copy alone. wizconv-cli loads Qt's core and script libraries (the download run's
// extraction scripts), which cost little next to them.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "cli/CliCommand.h"
#include "core/MainThread.h"

namespace cli {
std::vector<Command>& Commands() {
  static std::vector<Command> commands;
  return commands;
}
}  // namespace cli

namespace {
int usage(std::ostream& out) {
  out << "usage: wizconv-cli COMMAND [ARGS...]\n\ncommands:\n";
  auto commands = cli::Commands();
  std::sort(commands.begin(), commands.end(),
            [](const cli::Command& a, const cli::Command& b) { return a.name < b.name; });
  for (const auto& c : commands)
    if (!c.internal) out << "  " << c.name << " " << c.usage << "\n";
  return 2;
}
}  // namespace

#ifdef WIZCONV_CLI_OTHERS
// Runs the program that holds every command in place of this one, with the same words.
int handOver(char** argv) {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::string program = (self.parent_path() / WIZCONV_CLI_OTHERS).string();
  execv(program.c_str(), argv);
  std::cerr << "wizconv-cli: cannot run " << program << ": " << std::strerror(errno) << "\n";
  return 127;
}
#endif

int main(int argc, char** argv) {
#ifdef WIZCONV_CLI_OTHERS
  const bool here = argc >= 2 && std::any_of(cli::Commands().begin(), cli::Commands().end(),
                                             [&](const cli::Command& c) { return c.name == argv[1]; });
  if (!here) return handOver(argv);
#endif
  core::MainThread::SetCurrentAsMain();
  if (argc < 2) return usage(std::cerr);
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    usage(std::cout);
    return 0;
  }
  for (const auto& c : cli::Commands()) {
    if (c.name == name) {
      std::vector<std::string> args(argv + 2, argv + argc);
      try {
        return c.run(args);
      } catch (const std::exception& e) {
        std::cerr << "wizconv-cli " << name << ": " << e.what() << std::endl;
        return 1;
      }
    }
  }
  std::cerr << "wizconv-cli: unknown command '" << name << "'\n";
  return usage(std::cerr);
}
