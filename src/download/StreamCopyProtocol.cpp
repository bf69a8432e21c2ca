/*
 * Turns a stream copy request into a command line and back, and turns each report of a running
 * copy into one line of JSON and back. StreamCopyArguments and ParseStreamCopyArguments work as a
 * pair: options describing a source follow the --input they belong to, and the parser attaches
 * them to the last --input seen. Reports travel one per line. ParseStreamCopyReport accepts a line
 * only when its event carries every field with the right type.
 */
#include "download/StreamCopyProtocol.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <charconv>

namespace download {
namespace {

// Indexed by the report kind's value, so its order has to match the order of
// StreamCopyReport::Kind.
constexpr const char* kKinds[] = {"writing", "progress", "log", "end"};
// The engine's log levels run from quiet (0) to debug (7).
constexpr int kMostVerboseLevel = 7;

bool parseNumber(const std::string& text, int64_t& value) {
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be a number: "250ms" stops at the 'm' and is refused, and so is an empty
  // text.
  return ec == std::errc() && at == end && !text.empty();
}

QString text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

std::vector<std::string> StreamCopyArguments(const StreamCopyRequest& request, int logLevel) {
  std::vector<std::string> args = {"--output",      request.Output,
                                   "--format",      request.Format,
                                   "--progress-ms", std::to_string(request.ProgressInterval.count()),
                                   "--log-level",   std::to_string(logLevel),
                                   "--stall-ms",    std::to_string(request.StallPeriod.count())};
  for (const StreamSource& source : request.Sources) {
    // Each source's own options come right after its --input, which is where the parser expects
    // them.
    args.insert(args.end(), {"--input", source.Url});
    if (!source.RepresentationId.empty())
      args.insert(args.end(), {"--representation", source.RepresentationId});
    for (const auto& [name, value] : source.Headers) args.insert(args.end(), {"--header", name, value});
    if (source.LocalFile) args.push_back("--local-file");
    if (!source.Container.empty()) args.insert(args.end(), {"--container", source.Container});
  }
  return args;
}

bool ParseStreamCopyArguments(const std::vector<std::string>& args, StreamCopyRequest& request,
                              int& logLevel, std::string& error) {
  request = {};
  logLevel = 0;
  bool haveOutput = false, haveFormat = false;
  // A later --output or --format replaces an earlier one, while repeated --header options add to
  // the list.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The values an option takes: the words after it, whatever they hold.
    auto values = [&](size_t count) {
      // Needs count words after the option. With three arguments and --header at index 1, 1 + 2 =
      // 3 is not below 3, so the option fails.
      if (i + count >= args.size()) {
        error = a + " needs " + (count == 1 ? "a value" : std::to_string(count) + " values");
        return false;
      }
      return true;
    };
    auto number = [&](int64_t& value, int64_t low, int64_t high) {
      if (!values(1)) return false;
      // The value is taken even when it starts with dashes. An out-of-range value, such as a
      // --stall-ms of 0, fails with the allowed range in the error.
      if (!parseNumber(args[++i], value) || value < low || value > high) {
        error = a + " takes a number from " + std::to_string(low) + " to " + std::to_string(high);
        return false;
      }
      return true;
    };
    auto source = [&]() -> StreamSource* {
      if (request.Sources.empty()) {
        error = a + " comes after the --input it belongs to";
        return nullptr;
      }
      return &request.Sources.back();
    };
    if (a == "--output" || a == "--format") {
      if (!values(1)) return false;
      (a == "--output" ? request.Output : request.Format) = args[++i];
      (a == "--output" ? haveOutput : haveFormat) = true;
    } else if (a == "--progress-ms") {
      int64_t ms = 0;
      if (!number(ms, 0, 3600000)) return false;
      request.ProgressInterval = std::chrono::milliseconds(ms);
    } else if (a == "--stall-ms") {
      int64_t ms = 0;
      if (!number(ms, 1, 86400000)) return false;
      request.StallPeriod = std::chrono::milliseconds(ms);
    } else if (a == "--log-level") {
      int64_t level = 0;
      if (!number(level, 0, kMostVerboseLevel)) return false;
      logLevel = static_cast<int>(level);
    } else if (a == "--input") {
      if (!values(1)) return false;
      // A new source starts empty, with LocalFile false; the options after it fill it in.
      request.Sources.push_back(StreamSource{args[++i], {}, {}, false, {}});
    } else if (a == "--representation") {
      StreamSource* s = source();
      if (!s || !values(1)) return false;
      s->RepresentationId = args[++i];
    } else if (a == "--header") {
      StreamSource* s = source();
      if (!s || !values(2)) return false;
      // The name and the value are the next two words, and i skips both.
      s->Headers.emplace_back(args[i + 1], args[i + 2]);
      i += 2;
    } else if (a == "--container") {
      StreamSource* s = source();
      if (!s || !values(1)) return false;
      s->Container = args[++i];
    } else if (a == "--local-file") {
      StreamSource* s = source();
      if (!s) return false;
      s->LocalFile = true;
    } else {
      error = "unknown argument " + a;
      return false;
    }
  }
  // An --output given with an empty value counts as missing.
  if (!haveOutput || request.Output.empty() || !haveFormat || request.Sources.empty()) {
    error = "--output, --format and at least one --input are needed";
    return false;
  }
  return true;
}

std::string StreamCopyReportLine(const StreamCopyReport& report) {
  // The event name comes from the kind; which other fields follow depends on it.
  QJsonObject line{{"event", kKinds[static_cast<int>(report.What)]}};
  switch (report.What) {
    case StreamCopyReport::Kind::Writing:
      line.insert("path", text(report.Text));
      break;
    case StreamCopyReport::Kind::Progress:
      line.insert("current", static_cast<qint64>(report.Current));
      line.insert("total", static_cast<qint64>(report.Total));
      line.insert("bytes", static_cast<qint64>(report.Bytes));
      break;
    case StreamCopyReport::Kind::Log:
      line.insert("level", report.Level);
      line.insert("text", text(report.Text));
      break;
    case StreamCopyReport::Kind::End:
      line.insert("complete", report.End.Complete);
      line.insert("stopped", report.End.Stopped);
      line.insert("error", text(report.End.Error));
      break;
  }
  // Compact JSON escapes every line break inside a text: one object is one line.
  return QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

std::optional<StreamCopyReport> ParseStreamCopyReport(const std::string& line) {
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(
      QByteArray(line.data(), static_cast<qsizetype>(line.size())), &parseError);
  // Any text that is not a JSON object, an empty line included, is refused.
  if (parseError.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject o = doc.object();
  const QString event = o.value("event").toString();
  StreamCopyReport report;
  auto number = [&](const char* key, int64_t& value) {
    const QJsonValue v = o.value(key);
    // Only JSON numbers are accepted; a string holding digits is not.
    if (!v.isDouble()) return false;
    value = v.toInteger();
    return true;
  };
  if (event == "writing" && o.value("path").isString()) {
    report.What = StreamCopyReport::Kind::Writing;
    report.Text = o.value("path").toString().toStdString();
  } else if (event == "progress" && number("current", report.Current) &&
             number("total", report.Total) && number("bytes", report.Bytes)) {
    report.What = StreamCopyReport::Kind::Progress;
  } else if (event == "log" && o.value("level").isDouble() && o.value("level").toInt(-1) >= 0 &&
             o.value("level").toInt(-1) <= kMostVerboseLevel && o.value("text").isString()) {
    // The level has already been checked to lie between 0 and kMostVerboseLevel before this branch
    // is taken.
    report.What = StreamCopyReport::Kind::Log;
    report.Level = o.value("level").toInt();
    report.Text = o.value("text").toString().toStdString();
  } else if (event == "end" && o.value("complete").isBool() && o.value("stopped").isBool() &&
             o.value("error").isString()) {
    report.What = StreamCopyReport::Kind::End;
    report.End.Complete = o.value("complete").toBool();
    report.End.Stopped = o.value("stopped").toBool();
    report.End.Error = o.value("error").toString().toStdString();
  } else {
    // An unknown event, or a known one with a missing or mistyped field, makes the whole line
    // unreadable rather than giving a partial report.
    return std::nullopt;
  }
  return report;
}

}  // namespace download
