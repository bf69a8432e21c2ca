// wizconv-cli download [--out DIR] [--default-quality] [--order default|best]
//                      [--service DOMAIN] [--extractor PATH] [--json] URL...
// wizconv-cli download --resume [--extractor PATH] [--json]
// Downloads videos over the same download run as the window: one progress line per file
// on standard error, the summary after the run, the saved paths on standard output.
// Addresses off the service, and service addresses without links, go to the link
// extractor (yt-dlp from PATH unless --extractor names another program).
// Ctrl+C cancels the run as the window's Exit button does. The run keeps a journal until
// it ends; --resume carries on the newest run that did not end, continuing the .part of
// the video it was downloading. --json prints the run as JSON lines on standard output
// and nothing else there. Exit codes: 0 every entry saved, 1 some entry not saved (or
// nothing to resume), 2 usage errors.
#include <unistd.h>

#include <QCoreApplication>
#include <QStandardPaths>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "appcore/Branding.h"
#include "appcore/RunJournal.h"
#include "appcore/Settings.h"
#include "cli/CliCommand.h"
#include "cli/JsonLines.h"
#include "cli/RunSupport.h"
#include "core/MainThread.h"
#include "core/StopSignals.h"
#include "download/AddressList.h"
#include "download/DownloadRun.h"
#ifdef WIZCONV_CLI_OTHERS
#include "download/ChildStreamCopy.h"
#else
#include "download/engine/InProcessStreamCopy.h"
#endif

namespace {

constexpr const char* kUsage =
    "[--out DIR] [--default-quality] [--order default|best] [--service DOMAIN] "
    "[--extractor PATH] [--json] URL... | --resume [--extractor PATH] [--json]";

struct Options {
  std::string folder = ".";
  bool highQuality = true;
  bool bestOrder = false;
  std::optional<std::string> service;
  std::string extractor = "yt-dlp";
  std::vector<std::string> urls;
  bool resume = false;
  bool json = false;
  bool choices = false;  // an option that a resumed run takes from its journal
};

std::optional<Options> parse(const std::vector<std::string>& args, std::string& error) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = a + " needs a value";
        return std::nullopt;
      }
      return args[++i];
    };
    o.choices = o.choices || a == "--out" || a == "--default-quality" || a == "--order" ||
                a == "--service";
    if (a == "--resume") {
      o.resume = true;
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "--out") {
      auto v = value();
      if (!v) return std::nullopt;
      o.folder = *v;
    } else if (a == "--default-quality") {
      o.highQuality = false;
    } else if (a == "--order") {
      auto v = value();
      if (!v) return std::nullopt;
      if (*v != "default" && *v != "best") {
        error = "--order is default or best, not '" + *v + "'";
        return std::nullopt;
      }
      o.bestOrder = *v == "best";
    } else if (a == "--service") {
      auto v = value();
      if (!v) return std::nullopt;
      o.service = *v;
    } else if (a == "--extractor") {
      auto v = value();
      if (!v) return std::nullopt;
      o.extractor = *v;
    } else if (a == "--") {
      o.urls.insert(o.urls.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    } else if (a.size() > 1 && a[0] == '-') {
      error = "unknown option " + a;
      return std::nullopt;
    } else {
      o.urls.push_back(a);
    }
  }
  if (o.resume) {
    if (!o.urls.empty() || o.choices) {
      error = "--resume takes the addresses and the choices from the run it continues";
      return std::nullopt;
    }
    return o;
  }
  if (o.urls.empty()) {
    error = "no address given";
    return std::nullopt;
  }
  return o;
}

std::string executableDir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("./") : exe.parent_path().string() + "/";
}

// The edition's name and service, or the defaults when no branding file is beside us.
app::BrandingConfig edition() {
  try {
    return app::ReadBrandingConfig(app::LoadBrandingLines(app::BrandingFilePath(executableDir())));
  } catch (const std::exception&) {
    app::BrandingConfig c;
    c.Name = "Wizconv";
    return c;
  }
}

// The settings of the edition's windowed program, where it keeps them (its settings
// folder, else the configuration folder itself); the defaults when it has none. Only read:
// a file that is not there is not made here.
app::AppSettings windowedSettings(const std::string& title) {
  app::AppSettings settings;
  const std::string config =
      QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString() + "/";
  std::string name = title;
  for (char& c : name) {
    if (c == '/') c = ' ';
  }
  for (const std::string& folder : {config + name + "/", config}) {
    const std::string path = folder + app::SettingsFileName();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    try {
      app::SettingsStore(path).LoadSettings(settings);
    } catch (const std::exception&) {
      // An unreadable file reads as the defaults.
    }
    break;
  }
  return settings;
}

int usageError(const std::string& error) {
  std::cerr << "wizconv-cli download: " << error << "\nusage: wizconv-cli download " << kUsage
            << "\n";
  return 2;
}

// The progress line of the current file: status, size, speed, percent, time left.
class ProgressPrinter {
 public:
  explicit ProgressPrinter(const download::DownloadRun& run)
      : run_(run), terminal_(cli::ProgressOnTerminal()) {}

  void Update(bool force = false) {
    const int i = run_.CurrentIndex();
    if (i < 0 || i >= static_cast<int>(run_.Rows().size())) return;
    const download::DownloadRow& row = run_.Rows()[i];
    // A new status always shows; progress at most every 200 ms on a terminal, every
    // second elsewhere.
    const auto now = std::chrono::steady_clock::now();
    if (!force && row.Status == lastStatus_ &&
        now - last_ < std::chrono::milliseconds(terminal_ ? 200 : 1000))
      return;
    last_ = now;
    lastStatus_ = row.Status;
    const download::DownloadLabels& l = run_.Labels();
    std::string line = "[" + std::to_string(run_.EntryOfRow(i) + 1) + "/" +
                       std::to_string(run_.TotalCount()) +
                       "] " + row.Status + "  " + row.Size + "  " + row.Speed + "  " +
                       row.Progress + "  " + l.TimeLeft;
    if (terminal_) {
      std::cerr << "\r" << line << "\033[K" << std::flush;
      open_ = true;
    } else {
      std::cerr << line << "\n" << std::flush;
    }
  }
  void EndLine() {
    if (open_) std::cerr << "\n";
    open_ = false;
  }

 private:
  const download::DownloadRun& run_;
  bool terminal_;
  bool open_ = false;
  std::string lastStatus_;
  std::chrono::steady_clock::time_point last_{};
};

// The run's events as JSON lines.
class JsonReport {
 public:
  explicit JsonReport(const download::DownloadRun& run) : run_(run) {}

  void Start(bool resumed) {
    int doneBefore = 0, failedBefore = 0;
    for (const app::JournalEntry& e : run_.JournalEntries()) {
      if (!resumed) break;
      if (e.State == app::JournalState::Done) ++doneBefore;
      if (e.State == app::JournalState::Failed) ++failedBefore;
    }
    cli::PrintJsonLine("start", {{"command", "download"},
                                 {"entries", run_.TotalCount()},
                                 {"resumed", resumed},
                                 {"doneBefore", doneBefore},
                                 {"failedBefore", failedBefore},
                                 {"folder", cli::JsonText(run_.Folder())}});
  }

  // At most twice a second, and whenever the status changes.
  void Progress() {
    const int i = run_.CurrentIndex();
    if (i < 0 || i >= static_cast<int>(run_.Rows().size())) return;
    const download::DownloadRow& row = run_.Rows()[i];
    const auto now = std::chrono::steady_clock::now();
    if (row.Status == lastStatus_ && now - last_ < std::chrono::milliseconds(500)) return;
    last_ = now;
    lastStatus_ = row.Status;
    const download::DownloadLabels& l = run_.Labels();
    cli::PrintJsonLine("progress", {{"entry", run_.EntryOfRow(i) + 1},
                                    {"address", cli::JsonText(run_.Results()[i].Address)},
                                    {"status", cli::JsonText(row.Status)},
                                    {"bytes", static_cast<qint64>(run_.BytesRead())},
                                    {"size", static_cast<qint64>(run_.DataSize())},
                                    {"percent", l.ProgressPosition},
                                    {"speed", cli::JsonText(row.Speed)},
                                    {"timeLeft", cli::JsonText(l.TimeLeft)}});
  }

  void EntryEnded(int row) {
    const download::EntryResult& r = run_.Results()[row];
    QJsonObject fields{{"entry", run_.EntryOfRow(row) + 1},
                       {"address", cli::JsonText(r.Address)},
                       {"title", cli::JsonText(r.Title)}};
    if (!r.SavedPath.empty()) {
      fields.insert("output", cli::JsonText(r.SavedPath));
      cli::PrintJsonLine("entry-done", fields);
    } else {
      fields.insert("error", cli::JsonText(r.Error));
      cli::PrintJsonLine("entry-failed", fields);
    }
    lastStatus_.clear();
  }

  void End(bool cancelled) {
    cli::PrintJsonLine("end", {{"total", run_.TotalCount()},
                               {"succeeded", run_.SucceededCount()},
                               {"failed", run_.FailedCount()},
                               {"unfinished", run_.UnfinishedCount()},
                               {"cancelled", cancelled}});
  }

 private:
  const download::DownloadRun& run_;
  std::string lastStatus_;
  std::chrono::steady_clock::time_point last_{};
};

int runDownload(const std::vector<std::string>& args) {
  std::string error;
  const std::optional<Options> options = parse(args, error);
  if (!options) return usageError(error);
  const app::BrandingConfig brand = edition();
  std::string domain = options->service.value_or(brand.ServiceDomain);
  std::string folder = options->folder;
  std::optional<app::LeftJournal> left;
  std::vector<std::string> addresses;
  if (options->resume) {
    // The .part of the entry under way stays: it is continued.
    left = cli::TakeLeftRun("download", "download", true, false,
                            &download::DownloadRun::ConfineJournal);
    if (!left) return 1;
    const auto service = left->Data.Choices.find("service");
    if (service != left->Data.Choices.end() && !service->second.empty()) domain = service->second;
    folder = download::DownloadRun::FolderOfJournal(left->Data);
  }
  for (char& c : domain) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  if (!left) {
    // The same tests as pasting in the window: an address that is not the service's is a
    // usage error, a repeated one is dropped with a note.
    download::AddressList list(domain);
    const bool extractor = !download::FindExtractorProgram(options->extractor).empty();
    list.AcceptAnyWebAddress = extractor;
    for (const std::string& url : options->urls) {
      if (extractor && !download::IsWebAddress(url)) {
        return usageError(url + ": " + download::kNotAWebAddress + " (only http and https)");
      }
      if (!extractor && !download::IsVideoAddress(url, domain)) {
        return usageError(url + ": " + download::kNotAVideoAddress + " (not an address of " +
                          domain + ", and the link extractor " + options->extractor +
                          " was not found: install yt-dlp or name it with --extractor)");
      }
      list.Paste(url, [&](const std::string&) {
        std::cerr << "wizconv-cli download: " << url << ": " << download::kAlreadyListed << "\n";
        return true;
      });
    }
    addresses = list.Entries();
  }
  if (!download::PrepareDownloadFolder(folder)) {
    std::cerr << "wizconv-cli download: cannot create the folder " << folder << "\n";
    return 2;
  }

  // The script engine expects an application object.
  std::unique_ptr<QCoreApplication> qapp;
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "wizconv-cli";
    static char* argv[] = {name, nullptr};
    qapp = std::make_unique<QCoreApplication>(argc, argv);
  }

  // HLS, DASH and joined pieces are copied by the engine: here when this program holds it,
  // else by the program beside it that does, so that a plain download never loads it.
#ifdef WIZCONV_CLI_OTHERS
  download::UseChildStreamCopy(executableDir() + WIZCONV_CLI_OTHERS);
#else
  download::UseInProcessStreamCopy();
#endif

  download::DownloadRunOptions runOptions;
  runOptions.ServiceDomain = domain;
  runOptions.ExtractorProgram = options->extractor;
  runOptions.Agent = "[" + (brand.Name.empty() ? std::string("Wizconv") : brand.Name) + "]";
  // The script host has finished when it returns: there is nothing to wait for.
  runOptions.PauseAfterExtraction = std::chrono::milliseconds(0);
  runOptions.MaxPlaylistEntries = windowedSettings(brand.Name).PlaylistEntryLimit;
  download::DownloadRun run(runOptions);
  run.JournalFolder = app::DefaultJournalFolder();
  download::QualityPreference quality;
  quality.HighQuality = options->highQuality;
  quality.Order = options->bestOrder ? download::kBestAvailableOrder : download::kDefaultOrder;

  const bool json = options->json;
  ProgressPrinter progress(run);
  JsonReport report(run);
  bool finished = false;
  bool started = false;  // the start event comes first
  run.OnLabelsChanged = [&] {
    if (!json) {
      progress.Update();
    } else if (started) {
      report.Progress();
    }
  };
  run.OnEntryEnded = [&](int entry) {
    if (json) {
      report.EntryEnded(entry);
      return;
    }
    progress.EndLine();
    const download::EntryResult& r = run.Results()[entry];
    std::cerr << "[" << run.EntryOfRow(entry) + 1 << "/" << run.TotalCount() << "] " << r.Status
              << " "
              << cli::TerminalText(r.SavedPath.empty() ? r.Address : r.SavedPath)
              << (r.Error.empty() ? "" : ": " + cli::TerminalText(r.Error)) << "\n";
  };
  run.OnLog = [](const std::string& line) {
    if (line.rfind("links:", 0) == 0 || line.rfind("saved ", 0) == 0 ||
        line.rfind("formats:", 0) == 0)
      return;
    std::cerr << "download: " << cli::TerminalText(line) << "\n";
  };
  run.OnScriptError = [](const std::string& message) {
    std::cerr << cli::TerminalText(message) << "\n";
  };
  run.OnFinished = [&] { finished = true; };

  std::atomic<bool> stop{false};
  core::StopSignals stopSignals(&stop);
  if (left) {
    if (!run.ResumeDownloadRun(*left)) finished = true;  // every entry had ended
  } else {
    run.StartDownloadRun(addresses, folder, quality);
  }
  if (json) report.Start(left.has_value());
  started = true;
  bool cancelAsked = false;
  core::MainThread::WaitWhileServing(
      [&] {
        if (stop && !cancelAsked) {
          cancelAsked = true;
          run.Cancel();
        }
        return finished && run.Idle();
      },
      std::chrono::milliseconds(-1));
  progress.EndLine();

  if (json) {
    report.End(cancelAsked);
  } else {
    std::cerr << "总文件：" << run.TotalCount() << "  成功：" << run.SucceededCount() << "  失败："
              << run.FailedCount();
    // Entries a cancel cut off or never reached did not fail.
    if (run.UnfinishedCount() > 0) std::cerr << "  未完成：" << run.UnfinishedCount();
    std::cerr << (cancelAsked ? "  (cancelled)" : "") << "\n";
    for (const std::string& path : run.DownloadedFiles()) std::cout << path << "\n";
    std::cout.flush();
  }
  if (cancelAsked) return cli::kInterruptedExit;
  return run.SucceededCount() == run.TotalCount() ? 0 : 1;
}

}  // namespace

WIZCONV_CLI_COMMAND("download", kUsage, runDownload);
