// The windowed program killed during a batch (kill -9 while the second of four files
// converts), started again: it asks whether to carry on, and Yes converts the rest.
// Under Xvfb, clicked and answered through xdotool as a person would.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QJsonObject>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ConversionSupport.h"
#include "TestSupport.h"
#include "WindowedProgram.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::RunProcess;
using windowtest::Eventually;
using windowtest::Spawn;
using windowtest::WaitFor;

namespace {

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

uintmax_t SizeOf(const fs::path& p) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(p, ec);
  return ec ? 0 : size;
}

// The windows of the program on the display that are shown, smallest last.
struct Screen {
  std::string display;
  std::vector<std::string> Windows() const {
    const auto r = RunProcess({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "Wizconv"});
    std::vector<std::pair<long, std::string>> sized;
    for (const std::string& id : Words(r.out)) {
      const auto g = RunProcess({"/usr/bin/xdotool", "getwindowgeometry", id});
      const size_t at = g.out.find("Geometry: ");
      long area = 0;
      if (at != std::string::npos) {
        const std::string size = g.out.substr(at + 10);
        area = std::stol(size) * std::stol(size.substr(size.find('x') + 1));
      }
      sized.push_back({-area, id});
    }
    std::sort(sized.begin(), sized.end());
    std::vector<std::string> ids;
    for (const auto& s : sized) ids.push_back(s.second);
    return ids;
  }
  void Click(const std::string& window, int x, int y) const {
    RunProcess({"/usr/bin/xdotool", "mousemove", "--window", window, std::to_string(x),
                std::to_string(y), "click", "1"});
  }
  void Key(const std::string& window, const std::string& key) const {
    RunProcess({"/usr/bin/xdotool", "windowfocus", "--sync", window});
    RunProcess({"/usr/bin/xdotool", "key", "--clearmodifiers", key});
  }
};

}  // namespace

TEST(WindowCarryOn, KilledDuringABatchTheWindowAsksAndCarriesOn) {
  if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/xdotool", X_OK) != 0)
    GTEST_SKIP() << "Xvfb or xdotool is not installed";
  testsupport::TempDir home, state, in, out;
  std::vector<std::string> files;
  for (int i = 1; i <= 4; ++i) {
    files.push_back(conversiontest::MakeMedia(
        in, "f" + std::to_string(i) + ".mp4",
        {"-f", "lavfi", "-i", "testsrc=size=640x480:rate=25:duration=12", "-f", "lavfi", "-i",
         "sine=duration=12", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
         "-shortest"}));
  }
  // The output folder is the one the settings remember; the format is the edition's own.
  fs::create_directories(home.path() / ".config/Wizconv");
  std::ofstream(home.path() / ".config/Wizconv/~system2.dat")
      << "[System]\nOutputFileDir=" << out.str() << "/\n";

  Screen screen{":" + std::to_string(300 + (getpid() + 250) % 500)};
  setenv("DISPLAY", screen.display.c_str(), 1);
  const pid_t xvfb = Spawn({"Xvfb", screen.display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {});
  ASSERT_TRUE(Eventually([&] { return RunProcess({"/usr/bin/xdpyinfo"}).exitCode == 0; }, 10s));
  const std::vector<std::string> env = {"HOME=" + home.str(),
                                        "XDG_CONFIG_HOME=" + home.str() + "/.config",
                                        "XDG_STATE_HOME=" + state.str(), "QT_QPA_PLATFORM=xcb"};

  // The files on step 1, Next to step 2, Next: the run.
  std::vector<std::string> argv = {testsupport::ProgramPath("wizconv")};
  argv.insert(argv.end(), files.begin(), files.end());
  pid_t app = Spawn(argv, env);
  ASSERT_TRUE(Eventually([&] { return !screen.Windows().empty(); }, 30s));
  std::this_thread::sleep_for(3s);  // the four files are probed onto step 1
  const std::string window = screen.Windows().front();
  screen.Click(window, 567, 526);
  std::this_thread::sleep_for(1500ms);
  screen.Click(window, 567, 526);

  // kill -9 once the first file is done and the second one's output is being written.
  std::string first;
  const bool underWay = Eventually(
      [&] {
        for (const std::string& name : Names(out.path())) {
          if (name.rfind("f2.part-", 0) == 0 && SizeOf(out.path() / name) > 0) {
            for (const std::string& done : Names(out.path()))
              if (done.rfind("f1.", 0) == 0 && done.find(".part-") == std::string::npos)
                first = done;
            return !first.empty() && SizeOf(out.path() / first) > 0;
          }
        }
        return false;
      },
      120s);
  kill(app, SIGKILL);
  WaitFor(app, 10s);
  ASSERT_TRUE(underWay) << "the run did not get to the second file";
  const std::string extension = fs::path(first).extension();
  const std::string firstBytes = testsupport::ReadFile(out.path() / first);

  // Started again, it asks (a second, smaller window: the question), and Yes carries on.
  app = Spawn({testsupport::ProgramPath("wizconv")}, env);
  ASSERT_TRUE(Eventually([&] { return screen.Windows().size() >= 2; }, 30s))
      << "no question at start-up";
  screen.Key(screen.Windows().back(), "y");
  const std::vector<std::string> all = {"f1" + extension, "f2" + extension, "f3" + extension,
                                        "f4" + extension};
  const bool converted = Eventually(
      [&] {
        if (Names(out.path()) != all) return false;
        for (const std::string& name : all)
          if (SizeOf(out.path() / name) == 0) return false;
        return fs::is_empty(state.path() / "wizconv");
      },
      180s);
  // The session ends: the window closes.
  kill(app, SIGTERM);
  EXPECT_EQ(WaitFor(app, 20s), 0);
  kill(xvfb, SIGTERM);
  WaitFor(xvfb, 5s);
  ASSERT_TRUE(converted) << "left: " << testing::PrintToString(Names(out.path()));

  EXPECT_EQ(testsupport::ReadFile(out.path() / first), firstBytes);
  for (int i = 2; i <= 4; ++i) {
    const QJsonObject probe =
        conversiontest::Probe((out.path() / ("f" + std::to_string(i) + extension)).string());
    EXPECT_NEAR(probe["format"].toObject()["duration"].toString().toDouble(), 12.0, 0.5) << i;
  }
}
