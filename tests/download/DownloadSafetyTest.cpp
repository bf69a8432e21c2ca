// wizconv-cli download against a hostile stand-in service: links that name local files,
// titles that are not file names, a link planted at the partial file, two runs at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "StandInService.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
using testsupport::ProcessResult;

namespace testsupport {
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input,
                         int timeoutSeconds,
                         const std::function<void(int pid, const ProcessResult& soFar)>& watch);
std::string ProgramPath(const std::string& name);
}  // namespace testsupport

namespace {

ProcessResult download(standin::Service& s, const std::string& folder,
                       const std::vector<std::string>& urls) {
  std::vector<std::string> argv = {testsupport::ProgramPath("wizconv-cli"),
                                   "download",
                                   "--default-quality",
                                   "--service",
                                   s.Domain(),
                                   "--out",
                                   folder};
  argv.insert(argv.end(), urls.begin(), urls.end());
  return testsupport::RunProcess(argv, "", 60, nullptr);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename());
  return names;
}

const std::string& clip() {
  static const std::string bytes = standin::Clip("clip.mp4");
  return bytes;
}
const std::string& otherClip() {
  static const std::string bytes = standin::Clip("clip.flv");
  return bytes;
}

bool hasControlCharacter(const std::string& text) {
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
  return false;
}

}  // namespace

// Every link below is named by the server; none may read a local file, however it is
// spelt or reached. The default quality's itag 5 is the one tried.
TEST(DownloadSafetyTest, LinksToLocalFilesFailAndCopyNothing) {
  testsupport::TempDir home;
  const fs::path secret = home.write("secret.txt", "PRIVATE KEY");
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  standin::Service s;
  const std::string redirect = "http://" + s.Domain() + "/redirect?to=";
  const std::string links[] = {
      "file:///etc/passwd?",
      "file:///proc/self/environ?",
      "FILE:///etc/passwd?",
      "file://localhost/etc/passwd?",
      "file://" + secret.string() + "?",
      redirect + standin::Escape("file://" + secret.string()),
      "ftp://127.0.0.1/etc/passwd?",
  };
  std::vector<std::string> urls;
  int n = 0;
  for (const std::string& link : links) {
    const std::string id = "v" + std::to_string(n++);
    standin::Video v{id, "Title " + id};
    v.withSignatures = false;
    v.links[5] = link;
    s.Add(v);
    urls.push_back(s.WatchUrl(id));
  }
  testsupport::TempDir out;
  const ProcessResult r = download(s, out.str(), urls);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_NE(r.err.find("成功：0  失败：" + std::to_string(urls.size())), std::string::npos)
      << r.err;
  EXPECT_TRUE(namesIn(out.path()).empty());
  EXPECT_EQ(testsupport::ReadFile(secret), "PRIVATE KEY");
}

// Titles are outside text: what a file name cannot hold goes, the name fits the file
// system with the counter and ".part" the program may add, and a file of the user's that
// a cut-off name would hit stays as it was.
TEST(DownloadSafetyTest, HostileTitlesGiveSafeNamesAndTouchNoFileOfTheUser) {
  const std::string longAccented = [] {
    std::string t;
    for (int i = 0; i < 200; ++i) t += "\xC3\xA9";  // é, two bytes each
    return t;
  }();
  const std::string longPlain(251, 'x');
  const struct {
    std::string title;
    std::string name;  // the saved file's name
  } cases[] = {
      {std::string("victim\0", 7), "victim.flv"},
      {std::string("nul\0inside", 10), "nulinside.flv"},
      {"two\nlines\r", "twolines.flv"},
      {"\x1b[31mred\x1b[0m\x7f", "[31mred[0m.flv"},
      {"../../up", ".._.._up.flv"},
      {"\t\n", "_.flv"},
      {"C1\xC2\x85line", "C1line.flv"},
      {longAccented, longAccented.substr(0, 238) + ".flv"},
      {longPlain, longPlain.substr(0, 239) + ".flv"},
  };
  standin::Service s;
  testsupport::TempDir out;
  out.write("victim", "the user's own file");
  std::vector<std::string> urls, expected;
  std::set<std::string> names = {"victim"};
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "t" + std::to_string(n++);
    s.Add({id, c.title, {{5, otherClip()}}});
    urls.push_back(s.WatchUrl(id));
    expected.push_back(out.str() + "/" + c.name);
    names.insert(c.name);
  }
  const ProcessResult r = download(s, out.str(), urls);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(linesOf(r.out), expected);
  EXPECT_EQ(namesIn(out.path()), names);
  EXPECT_EQ(testsupport::ReadFile(out.path() / "victim"), "the user's own file");
  for (const std::string& path : expected) {
    EXPECT_LE(fs::path(path).filename().string().size() + 12, 255u) << path;
    EXPECT_EQ(testsupport::ReadFile(path), otherClip()) << path;
  }
  EXPECT_FALSE(hasControlCharacter(r.err)) << r.err;

  // The longest name still takes a counter when it is downloaded again.
  const ProcessResult again = download(s, out.str(), {urls.back()});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(linesOf(again.out),
            std::vector<std::string>{out.str() + "/" + longPlain.substr(0, 239) + "(1).flv"});
}

// A link planted at the partial file's name while the server is slow to answer must not
// lead the video over the file it points to.
TEST(DownloadSafetyTest, ALinkPlantedAtThePartialFileIsNotFollowed) {
  standin::Service s;
  standin::Video v{"p", "Planted", {{5, otherClip()}}};
  v.stallBeforeBodyMs = 1500;
  s.Add(v);
  testsupport::TempDir out, elsewhere;
  const fs::path victim = elsewhere.write("victim.txt", "keep me");
  auto run =
      std::async(std::launch::async, [&] { return download(s, out.str(), {s.WatchUrl("p")}); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (s.VideoItags().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(s.VideoItags().empty());
  const fs::path part = out.path() / "Planted.flv.part";
  std::error_code ec;
  fs::remove(part, ec);
  fs::create_symlink(victim, part);
  const ProcessResult r = run.get();
  EXPECT_EQ(testsupport::ReadFile(victim), "keep me");
  if (r.exitCode == 0) {
    ASSERT_EQ(linesOf(r.out).size(), 1u);
    const fs::path saved = linesOf(r.out)[0];
    EXPECT_FALSE(fs::is_symlink(saved));
    EXPECT_EQ(testsupport::ReadFile(saved), otherClip());
  } else {
    EXPECT_TRUE(r.out.empty());
  }
}

// Two runs saving videos of one title at the same moment: each keeps its own partial
// file and its own saved file.
TEST(DownloadSafetyTest, TwoRunsOfOneTitleAtOnceSaveTwoFiles) {
  standin::Service s;
  standin::Video a{"a", "Same", {{5, clip()}}};
  standin::Video b{"b", "Same", {{5, otherClip()}}};
  a.stallBeforeBodyMs = b.stallBeforeBodyMs = 800;
  s.Add(a);
  s.Add(b);
  testsupport::TempDir out;
  auto first =
      std::async(std::launch::async, [&] { return download(s, out.str(), {s.WatchUrl("a")}); });
  auto second =
      std::async(std::launch::async, [&] { return download(s, out.str(), {s.WatchUrl("b")}); });
  const ProcessResult ra = first.get(), rb = second.get();
  ASSERT_EQ(ra.exitCode, 0) << ra.err;
  ASSERT_EQ(rb.exitCode, 0) << rb.err;
  const std::string pathA = linesOf(ra.out).at(0), pathB = linesOf(rb.out).at(0);
  EXPECT_NE(pathA, pathB);
  EXPECT_EQ(testsupport::ReadFile(pathA), clip());
  EXPECT_EQ(testsupport::ReadFile(pathB), otherClip());
  EXPECT_EQ(namesIn(out.path()), (std::set<std::string>{"Same.flv", "Same(1).flv"}));
}

// A link that answers 200 with something that is no video fails that attempt with the
// reason; with the quality fallback the next quality is tried and saved.
TEST(DownloadSafetyTest, BodiesThatAreNoVideoFailTheAttempt) {
  const std::string gzipped("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03+I\xad(\x01\x00", 16);
  const struct {
    std::string body;
    const char* reason;
  } cases[] = {
      {"", "the server sent an empty body"},
      {"\n  <!DOCTYPE html><html><body>Sign in</body></html>", "the server sent a web page"},
      {"<HTML><p>rate limited</p></HTML>", "the server sent a web page"},
      {gzipped, "the server sent compressed data, not a video"},
  };
  standin::Service s;
  std::vector<std::string> urls;
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "n" + std::to_string(n++);
    s.Add({id, "Not " + id, {{5, c.body}}});
    urls.push_back(s.WatchUrl(id));
  }
  testsupport::TempDir out;
  const ProcessResult r = download(s, out.str(), urls);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
  for (const auto& c : cases) EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.reason;
  EXPECT_TRUE(namesIn(out.path()).empty());

  // Falling back: the preferred quality's page is passed over for the next quality.
  standin::Service fallback;
  fallback.Add({"f", "Fallback", {{18, "<html>busy</html>"}, {35, otherClip()}}});
  std::vector<std::string> argv = {testsupport::ProgramPath("wizconv-cli"),
                                   "download",
                                   "--service",
                                   fallback.Domain(),
                                   "--out",
                                   out.str(),
                                   fallback.WatchUrl("f")};
  const ProcessResult saved = testsupport::RunProcess(argv, "", 60, nullptr);
  EXPECT_EQ(saved.exitCode, 0) << saved.err;
  ASSERT_EQ(linesOf(saved.out).size(), 1u);
  EXPECT_EQ(testsupport::ReadFile(linesOf(saved.out)[0]), otherClip());
  EXPECT_EQ(fallback.VideoItags(), (std::vector<int>{18, 35}));
}
