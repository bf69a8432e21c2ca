// Loading the codec libraries (version check, log callback), library log lines reaching
// the engine logger, the interrupt registry, frame-hook modules and the small helpers that
// touch the system.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "TestSupport.h"
#include "core/MainThread.h"
#include "enginebase/Bitmap.h"
#include "enginebase/FrameHooks.h"
#include "enginebase/InterruptRegistry.h"
#include "enginebase/LibraryBinding.h"
#include "enginebase/ReadWholeFile.h"
#include "enginebase/RunInMainThread.h"
#include "log/FFLogger.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

using namespace engine;
using namespace std::chrono_literals;

namespace {

class Collector {
 public:
  Collector() {
    logger.OnLog = [this](const void*, uint32_t, TLogLevel level, const std::string& text) {
      std::lock_guard<std::mutex> lock(mutex);
      lines.emplace_back(level, text);
    };
  }
  bool contains(const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& l : lines)
      if (l.second.find(part) != std::string::npos) return true;
    return false;
  }
  TFFLogger logger;
  std::mutex mutex;
  std::vector<std::pair<TLogLevel, std::string>> lines;
};

}  // namespace

TEST(LibraryBinding, AVersionMismatchFailsWithTheLibrarysNameThenTheRealLibrariesLoad) {
  core::MainThread::SetCurrentAsMain();
  // LinkedLibraryVersions yields six entries whose build and runtime values are packed with
  // AV_VERSION_INT (major shifted left by 16), so shifting right by 16 compares major versions
  // only and minor or micro differences are accepted.
  auto versions = LinkedLibraryVersions();
  ASSERT_EQ(versions.size(), 6u);
  for (auto& v : versions) EXPECT_EQ(v.build >> 16, v.runtime >> 16) << v.name;
  auto broken = versions;
  // A runtime major of 99 cannot equal any build major, so loading must fail. The error joins the
  // folder and the file name with one slash ("lib" becomes "lib/"), shows the runtime as
  // major.minor.micro, and shows only the major version the program needs.
  broken[3].runtime = AV_VERSION_INT(99, 1, 2);  // avutil
  EXPECT_FALSE(LoadEngineLibraries("lib", broken));
  EXPECT_FALSE(EngineLibrariesLoaded());
  EXPECT_EQ(LastLoadError(), "Load library lib/" + versions[3].fileName +
                                 " error: version 99.1.2 found, the program needs version " +
                                 std::to_string(versions[3].build >> 16));
  EXPECT_EQ(versions[3].fileName, "libavutil.so." + std::to_string(versions[3].build >> 16));

  Collector collector;
  collector.logger.SetLogLevel(llError);
  // The failed attempt leaves nothing half-loaded: a later call with the real versions still
  // loads. LibraryPath returns the folder exactly as passed, trailing slash included.
  ASSERT_TRUE(LoadEngineLibraries("../lib/")) << LastLoadError();
  EXPECT_TRUE(EngineLibrariesLoaded());
  EXPECT_EQ(LibraryPath(), "../lib/");
  // The logger's level is pushed into the library both at load time and on each later SetLogLevel,
  // as the llWarning change below shows.
  EXPECT_EQ(av_log_get_level(), AV_LOG_ERROR) << "the logger's level reaches the library";
  // Once the libraries are loaded, the call returns true without comparing versions, even for a
  // broken list and another folder.
  EXPECT_TRUE(LoadEngineLibraries("lib", broken)) << "loaded once, not checked again";
  collector.logger.SetLogLevel(llWarning);
  EXPECT_EQ(av_log_get_level(), AV_LOG_WARNING);
}

TEST(LibraryLog, LibraryLinesCarryTheContextPrefixAndLongLinesArriveWhole) {
  core::MainThread::SetCurrentAsMain();
  ASSERT_TRUE(LoadEngineLibraries("lib"));
  Collector collector;
  collector.logger.SetLogLevel(llInfo);
  AVFormatContext* ctx = avformat_alloc_context();
  // The context's name is the library's (it differs between its releases); the prefix
  // around it is the program's.
  const AVClass* cls = *reinterpret_cast<AVClass**>(ctx);
  const char* name = cls->item_name ? cls->item_name(ctx) : nullptr;
  const std::string contextName = name ? name : "NULL";
  // Three messages are sent and only two survive. The debug one is below llInfo and is dropped.
  // The error gets the "[name @ address] " prefix because it carries a context. The null-context
  // warning gets no prefix. The 5000-character line checks that length neither cuts nor splits a
  // message. Trailing newlines are stripped from every line.
  av_log(ctx, AV_LOG_ERROR, "broken header in %s\n", "x.mp4");
  av_log(ctx, AV_LOG_DEBUG, "too detailed\n");
  const std::string longText(5000, 'x');
  av_log(nullptr, AV_LOG_WARNING, "%s|end\n", longText.c_str());
  avformat_free_context(ctx);
  ASSERT_EQ(collector.lines.size(), 2u);
  char address[32];
  // The expected prefix writes the context pointer as uppercase hex with no 0x, padded to at least
  // eight digits. Only the pointer's value is used here.
  std::snprintf(address, sizeof address, "%08" PRIXPTR, reinterpret_cast<uintptr_t>(ctx));
  EXPECT_EQ(collector.lines[0].second,
            "[" + contextName + " @ " + address + "] broken header in x.mp4");
  EXPECT_EQ(collector.lines[0].first, llError);
  EXPECT_EQ(collector.lines[1].second, longText + "|end");
  EXPECT_EQ(collector.lines[1].first, llWarning);
}

// RunCheck(key) runs only the first check registered under that key and returns its answer, or
// false when the key has none.
TEST(InterruptRegistry, OnlyTheFirstCheckOfAThreadDecides) {
  TInterruptCB registry;
  static int askedOwner = 0;
  // The lambdas capture nothing so they convert to plain function pointers. askedOwner is static
  // so they can still record which owner pointer they were given.
  auto yes = [](void* owner) {
    askedOwner = *static_cast<int*>(owner);
    return true;
  };
  auto no = [](void* owner) {
    askedOwner = *static_cast<int*>(owner);
    return false;
  };
  int ownerA = 1, ownerB = 2;
  EXPECT_FALSE(registry.RunCheck(7)) << "no check registered";
  registry.AddCheck(7, &ownerA, no);
  registry.AddCheck(7, &ownerB, yes);
  registry.AddCheck(8, &ownerB, yes);
  // Key 7 has (ownerA, no) first, so the answer is false with owner 1, and (ownerB, yes) is never
  // asked.
  EXPECT_FALSE(registry.RunCheck(7));
  EXPECT_EQ(askedOwner, 1);
  EXPECT_TRUE(registry.RunCheck(8));
  // Adding an identical (key, owner, check) is ignored. A single RemoveCheck therefore clears it
  // completely, and (ownerB, yes) becomes first, answering true with owner 2.
  registry.AddCheck(7, &ownerA, no);  // a duplicate is not added
  registry.RemoveCheck(7, &ownerA, no);
  EXPECT_TRUE(registry.RunCheck(7)) << "the duplicate was not kept";
  EXPECT_EQ(askedOwner, 2);
  // Removal needs key, owner and function all to match; (ownerA, yes) was never registered, so
  // this changes nothing.
  registry.RemoveCheck(7, &ownerA, yes);  // owner and check must both match
  EXPECT_TRUE(registry.RunCheck(7));
  registry.RemoveCheck(7, &ownerB, yes);
  EXPECT_FALSE(registry.RunCheck(7));
}

TEST(InterruptRegistry, AnOpenOfTheCallingThreadIsAbortedByItsCheck) {
  testsupport::TempDir dir;
  const auto file = dir.write("some.wav", std::string(4096, '\0'));
  std::atomic<bool> abort{true};
  auto check = [](void* owner) { return static_cast<std::atomic<bool>*>(owner)->load(); };
  // ScopedInterruptCheck registers the check for the calling thread for its lifetime.
  // EngineInterruptCB plugs the registry into the context, so with abort set the open returns
  // AVERROR_EXIT.
  ScopedInterruptCheck scoped(&abort, check);
  AVFormatContext* ctx = avformat_alloc_context();
  ctx->interrupt_callback = EngineInterruptCB();
  const int result = avformat_open_input(&ctx, file.c_str(), nullptr, nullptr);
  EXPECT_EQ(result, AVERROR_EXIT);
  // On failure avformat_open_input frees the context itself and nulls ctx, so only a success needs
  // closing.
  if (result == 0) avformat_close_input(&ctx);
  // Another thread has no check: the same callback lets it go on.
  int otherAnswer = -1;
  // InterruptCallback follows the library's convention of 1 to stop and 0 to go on. A fresh thread
  // has no registration, so it gets 0, while this thread still gets 1 from its scoped check.
  std::thread([&] { otherAnswer = InterruptCallback(nullptr); }).join();
  EXPECT_EQ(otherAnswer, 0);
  EXPECT_EQ(InterruptCallback(nullptr), 1);
}

TEST(FrameHooks, ChainRunsInOrderAndReleasesEveryHook) {
  // Opening the module here exposes its ReleaseCount variable. A second dlopen of the same path by
  // the hook list shares this loaded copy, so its releases change the counter read here.
  void* module = dlopen(WIZCONV_TEST_HOOK, RTLD_NOW);
  ASSERT_NE(module, nullptr);
  int* releaseCount = static_cast<int*>(dlsym(module, "ReleaseCount"));
  ASSERT_NE(releaseCount, nullptr);
  const int releasedBefore = *releaseCount;
  // A single plane holds one 4-byte pixel with line size 4; the other three planes are null.
  uint8_t pixel[4] = {0};
  uint8_t* data[4] = {pixel, nullptr, nullptr, nullptr};
  int lines[4] = {4, 0, 0, 0};
  {
    TFrameHookList hooks;
    // Add takes the module path followed by the arguments handed to Configure, and returns 0 on
    // success. The expected 15 holds only if the hooks run in the order they were added.
    EXPECT_EQ(hooks.Add({WIZCONV_TEST_HOOK, "set", "10"}), 0);
    EXPECT_EQ(hooks.Add({WIZCONV_TEST_HOOK, "add", "5"}), 0);
    hooks.Process(data, lines, 0, 1, 1, 0);
    EXPECT_EQ(pixel[0], 15) << "set then add";
    EXPECT_EQ(hooks.Count(), 2u);
  }
  EXPECT_EQ(*releaseCount, releasedBefore + 2);
  dlclose(module);
}

TEST(FrameHooks, FailuresGiveTheirCodesAndMessages) {
  core::MainThread::SetCurrentAsMain();
  Collector collector;
  collector.logger.SetLogLevel(llError);
  TFrameHookList hooks;
  // The failure codes are: -2 for an empty spec or a missing entry point, -1 for a module that
  // cannot be loaded (its path is logged), and -22 for a Configure that refuses. A failed Add
  // leaves no hook behind, so the count is 1: only the argument-less NOCONFIGURE module.
  EXPECT_EQ(hooks.Add({}), -2);
  EXPECT_EQ(hooks.Add({"/nonexistent/hook.so"}), -1);
  EXPECT_TRUE(collector.contains("/nonexistent/hook.so"));
  EXPECT_EQ(hooks.Add({"libm.so.6"}), -2);
  EXPECT_TRUE(collector.contains("Failed to find Process entrypoint in libm.so.6"));
  EXPECT_EQ(hooks.Add({WIZCONV_TEST_HOOK_NOCONFIGURE, "set", "1"}), -2);
  EXPECT_TRUE(collector.contains("Failed to find Configure entrypoint in " +
                                 std::string(WIZCONV_TEST_HOOK_NOCONFIGURE)));
  // With no arguments, Configure is not looked up, so a module lacking it is accepted.
  EXPECT_EQ(hooks.Add({WIZCONV_TEST_HOOK_NOCONFIGURE}), 0) << "no arguments: no Configure needed";
  EXPECT_EQ(hooks.Add({WIZCONV_TEST_HOOK, "refuse"}), -22);
  EXPECT_TRUE(collector.contains("Failed to Configure " + std::string(WIZCONV_TEST_HOOK)));
  EXPECT_EQ(hooks.Count(), 1u);
}

// ReadWholeFile appends a NUL, so the size is the file length plus one. An empty file gives size 1
// with a buffer holding just 0, and the embedded NUL in the 3-byte case is read through rather
// than ending the data.
TEST(ReadWholeFile, ContentsWithATerminatingNul) {
  testsupport::TempDir dir;
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"stats.log", std::string("frame=1\nframe=2\n")},
               {"empty.log", std::string()},
               {"binary.log", std::string("a\0b", 3)}};
  for (const auto& c : cases) {
    LibraryBuffer buffer;
    size_t size = 0;
    ASSERT_EQ(ReadWholeFile(dir.write(c.name, c.bytes).string(), buffer, size), 0) << c.name;
    EXPECT_EQ(size, c.bytes.size() + 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.get()), c.bytes.size()), c.bytes);
    EXPECT_EQ(buffer[c.bytes.size()], 0);
  }
  LibraryBuffer buffer;
  size_t size = 0;
  EXPECT_EQ(ReadWholeFile((dir.path() / "missing.log").string(), buffer, size), -1);
  // Both a missing path and a directory return -1.
  EXPECT_EQ(ReadWholeFile(dir.str(), buffer, size), -1) << "a folder is not a file";
}

// On the main thread RunInMainThread runs the function at once. From another thread it blocks
// until the main thread has run the function, so the worker sees value as 42 as soon as the call
// returns.
TEST(RunInMainThread, RunsOnTheMainThreadWhileTheCallerWaits) {
  core::MainThread::SetCurrentAsMain();
  bool ranOnMain = false;
  RunInMainThread([&] { ranOnMain = core::MainThread::IsMainThread(); });
  EXPECT_TRUE(ranOnMain) << "at once on the main thread";
  std::atomic<bool> done{false};
  bool valueSeenByWorker = false;
  int value = 0;
  std::thread worker([&] {
    RunInMainThread([&] {
      ranOnMain = core::MainThread::IsMainThread();
      value = 42;
    });
    valueSeenByWorker = value == 42;
    done = true;
  });
  // Reset so that the value checked afterwards can only come from the worker's request, which
  // WaitWhileServing runs while it waits for done.
  ranOnMain = false;
  EXPECT_TRUE(core::MainThread::WaitWhileServing([&] { return done.load(); }, 5000ms));
  worker.join();
  EXPECT_TRUE(ranOnMain);
  EXPECT_TRUE(valueSeenByWorker);
}

TEST(BitmapFile, TheFfmpegProgramReadsTheWrittenPixels) {
  testsupport::TempDir dir;
  TBitmap bmp;
  bmp.Resize(3, 2);  // 9 bytes per row, padded to 12
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      uint8_t* p = bmp.Row(y) + x * 3;
      // B and R differ per column and row, so swapped channels, misordered rows or a flipped image
      // all change the bytes read back.
      p[0] = static_cast<uint8_t>(10 * x + y);  // B
      p[1] = 100;
      p[2] = static_cast<uint8_t>(200 + y);  // R
    }
  const auto path = (dir.path() / "pic.bmp").string();
  ASSERT_TRUE(WriteBmpFile(bmp, path));
  const auto raw = (dir.path() / "pic.raw").string();
  // The ffmpeg program must be on the PATH. Raw bgr24 output has no row padding, so the 3x2 image
  // is 18 bytes and row y starts at y*9.
  const std::string cmd =
      "ffmpeg -v error -y -i '" + path + "' -f rawvideo -pix_fmt bgr24 '" + raw + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string bytes = testsupport::ReadFile(raw);
  ASSERT_EQ(bytes.size(), 18u);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(static_cast<uint8_t>(bytes[y * 9 + x * 3]), 10 * x + y);
      EXPECT_EQ(static_cast<uint8_t>(bytes[y * 9 + x * 3 + 2]), 200 + y);
    }
  TBitmap sixteen;
  // WriteBmpFile refuses 16 bits per pixel without creating a file, and returns false when the
  // folder does not exist.
  sixteen.BitsPerPixel = 16;
  sixteen.Resize(2, 2);
  EXPECT_FALSE(WriteBmpFile(sixteen, (dir.path() / "no.bmp").string()));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "no.bmp"));
  EXPECT_FALSE(WriteBmpFile(bmp, (dir.path() / "missing-folder" / "x.bmp").string()));
}
