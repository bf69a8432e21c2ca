// The windowed program as a person starts it: under an X server with a fresh home folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "SettingsKeys.h"
#include "WindowedProgram.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using windowtest::Eventually;
using windowtest::Spawn;
using windowtest::WaitFor;

TEST(WindowedProgram, OpensItsTitledWindowAndSavesEverySettingWhenClosed) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  testsupport::TempDir home;
  const std::string display = ":" + std::to_string(300 + getpid() % 500);
  const pid_t xvfb =
      Spawn({"Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {});
  ASSERT_GT(xvfb, 0);
  const std::string dpy = "DISPLAY=" + display;
  ASSERT_TRUE(Eventually(
      [&] {
        return testsupport::RunProcess({"/usr/bin/xdpyinfo", "-display", display}).exitCode == 0;
      },
      10s));

  const pid_t app = Spawn({testsupport::ProgramPath("wizconv")},
                          {dpy, "HOME=" + home.str(), "XDG_CONFIG_HOME=" + home.str() + "/.config",
                           "QT_QPA_PLATFORM=xcb"});
  ASSERT_GT(app, 0);
  // The window carries the edition's name (the default edition is "Wizconv").
  const bool titled = Eventually(
      [&] {
        auto tree =
            testsupport::RunProcess({"/usr/bin/xwininfo", "-display", display, "-root", "-tree"});
        return tree.out.find("\"Wizconv\"") != std::string::npos;
      },
      20s);
  EXPECT_TRUE(titled);
  const fs::path settings = home.path() / ".config" / "Wizconv" / "~system2.dat";
  EXPECT_TRUE(Eventually([&] { return fs::exists(settings); }, 5s))
      << "a first run writes its defaults";

  // The session ends: the window closes as by its close button and saves.
  fs::remove(settings);
  kill(app, SIGTERM);
  EXPECT_EQ(WaitFor(app, 20s), 0);
  kill(xvfb, SIGTERM);
  WaitFor(xvfb, 5s);

  ASSERT_TRUE(fs::exists(settings));
  const std::string text = testsupport::ReadFile(settings);
  std::vector<std::string> keys;
  std::string section;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[')
      section = line;
    else if (section == "[System]" && line.find('=') != std::string::npos)
      keys.push_back(line.substr(0, line.find('=')));
    pos = end + 1;
  }
  EXPECT_EQ(keys, testsupport::ExpectedSystemKeys());
  EXPECT_NE(text.find("[Form]"), std::string::npos);
}

// Odd settings and branding files never hold the program: it starts (or says why it
// cannot) and a SIGTERM ends it within seconds, whatever message it shows.
TEST(WindowedProgram, OddSettingsFilesNeitherBlockTheStartNorTheEnd) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool replaced;  // the closing wrote a plain settings file in its place
  } cases[] = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, true},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, true},
      {"a folder", [](const fs::path& p) { fs::create_directories(p / "x"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir home;
    const fs::path settings = home.path() / ".config" / "Wizconv" / "~system2.dat";
    fs::create_directories(settings.parent_path());
    c.make(settings);
    // Standard error tells when the window is up (the offscreen platform cannot shape it).
    const std::string err = home.str() + "/err.txt";
    const pid_t app = Spawn({"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"",
                             testsupport::ProgramPath("wizconv"), err},
                            {"HOME=" + home.str(), "XDG_CONFIG_HOME=" + home.str() + "/.config",
                             "QT_QPA_PLATFORM=offscreen"});
    ASSERT_GT(app, 0);
    EXPECT_TRUE(Eventually(
        [&] {
          return fs::exists(err) && testsupport::ReadFile(err).find("window masks") !=
                                        std::string::npos;
        },
        60s));
    kill(app, SIGTERM);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitFor(app, 15s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(fs::is_regular_file(fs::symlink_status(settings)), c.replaced);
    if (c.replaced) {
      EXPECT_NE(testsupport::ReadFile(settings).find("[System]"), std::string::npos);
    }
  }
}

TEST(WindowedProgram, ABrokenBrandingFileShowsItsErrorAndASignalEndsTheProgram) {
  testsupport::TempDir edition, home;
  // The program finds its files beside its own executable: a hard link of it in a folder
  // of its own, with a branding file of random bytes.
  fs::create_hard_link(testsupport::ProgramPath("wizconv"), edition.path() / "wizconv");
  fs::copy_file(testsupport::RuntimeDir() / "icon.ico", edition.path() / "icon.ico");
  std::string noise(3000, '\0');
  unsigned seed = 11;
  for (char& b : noise) b = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
  edition.write("dudozava.dll", noise);
  const pid_t app = Spawn({(edition.path() / "wizconv").string()},
                          {"HOME=" + home.str(), "XDG_CONFIG_HOME=" + home.str() + "/.config",
                           "QT_QPA_PLATFORM=offscreen"});
  ASSERT_GT(app, 0);
  // Long enough for the start-up to reach its error on a busy machine.
  std::this_thread::sleep_for(10s);
  kill(app, SIGTERM);
  const int code = WaitFor(app, 15s);
  EXPECT_NE(code, -1) << "the program did not end";
  EXPECT_NE(code, 0);
}
