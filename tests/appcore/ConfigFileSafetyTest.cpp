// The settings and branding files in odd shapes: a link to another file, a FIFO nobody
// writes to, an endless device, a folder, a file too large. Nothing blocks, nothing is
// read or written through a link, and the errors say which file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "TestSupport.h"
#include "appcore/AppError.h"
#include "appcore/Branding.h"
#include "appcore/FileBytes.h"
#include "appcore/Settings.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

// Runs `f` on another thread and fails the test when it has not returned in 5 s (it is
// then left behind, blocked: the test program ends all the same).
template <typename F>
void withinFiveSeconds(const char* what, F f) {
  auto done = std::async(std::launch::async, f);
  ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready) << what;
  done.get();
}

enum class Shape { LinkToFile, Fifo, LinkToDevZero, Folder };

// Puts an odd entry at `path`; `other` is the file a link points to.
void make(Shape shape, const fs::path& path, const fs::path& other) {
  switch (shape) {
    case Shape::LinkToFile:
      fs::create_symlink(other, path);
      break;
    case Shape::Fifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      break;
    case Shape::LinkToDevZero:
      fs::create_symlink("/dev/zero", path);
      break;
    case Shape::Folder:
      fs::create_directory(path);
      break;
  }
}

}  // namespace

TEST(ConfigFileSafetyTest, OddSettingsFilesLoadTheDefaultsAndAreReplacedByAPlainFile) {
  const struct {
    Shape shape;
    const char* name;
    bool writable;  // saving can replace the entry with a plain file
  } cases[] = {
      {Shape::LinkToFile, "a link to another file", true},
      {Shape::Fifo, "a FIFO", true},
      {Shape::LinkToDevZero, "a link to /dev/zero", true},
      {Shape::Folder, "a folder", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path other = dir.write("bashrc", "export PATH=/x\n[System]\nOutputFormatClass=2\n");
    const fs::path path = dir.path() / "~system2.dat";
    make(c.shape, path, other);
    const app::SettingsStore store(path.string());
    app::AppSettings settings;
    settings.OutputFormatClass = 1;
    withinFiveSeconds("loading", [&] { store.LoadSettings(settings); });
    // Nothing was read through the entry.
    EXPECT_EQ(settings.OutputFormatClass, 1);

    std::string error;
    withinFiveSeconds("saving", [&] {
      try {
        store.SaveSettings(settings);
      } catch (const app::AppError& e) {
        error = e.what();
      }
    });
    EXPECT_EQ(ReadFile(other), "export PATH=/x\n[System]\nOutputFormatClass=2\n");
    if (c.writable) {
      EXPECT_EQ(error, "");
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
      EXPECT_NE(ReadFile(path).find("[System]\nLastOpenDir="), std::string::npos);
      EXPECT_EQ(ReadFile(path).find("PATH"), std::string::npos);
    } else {
      EXPECT_EQ(error, "Unable to write to " + path.string());
    }
  }
}

TEST(ConfigFileSafetyTest, OddBrandingFilesAreRefusedWithTheirPath) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* reason;
  } cases[] = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "It is not a regular file."},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       "It is not a regular file."},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "It is not a regular file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = app::BrandingFilePath(dir.str() + "/");
    c.make(path);
    std::string error;
    withinFiveSeconds("reading", [&] {
      try {
        app::LoadBrandingLines(path);
      } catch (const app::AppError& e) {
        error = e.what();
      }
    });
    EXPECT_EQ(error, "Cannot open file \"" + path + "\". " + c.reason);
  }
  // A file far larger than any branding text is refused before it is read.
  TempDir dir;
  const std::string path = app::BrandingFilePath(dir.str() + "/");
  { std::ofstream(path) << "x"; }
  fs::resize_file(path, 64ull * 1024 * 1024);
  try {
    app::LoadBrandingLines(path);
    FAIL() << "no error";
  } catch (const app::AppError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + path + "\". File too large");
  }
}
