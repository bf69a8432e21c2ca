/*
 * Turns the extractor's JSON answer into an ExtractedInfo. ParseExtractorJson parses the document
 * and reads the version, title and live flag from its root. It then either collects playlist
 * entries or passes each format object through readFormat, which refuses formats with unusable
 * addresses, extensions or headers. Reasons for refusals are capped at kKeptReasons, with a
 * closing count line. The text and number helpers read fields so that a missing or wrongly typed
 * value becomes empty or 0 rather than an error.
 */
#include "download/ExtractorInfo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace download {
namespace {

// The reasons for refused formats and entries kept for the log; the rest are counted.
constexpr size_t kKeptReasons = 100;

// A missing key, or a value that is not a string (a number, null), gives an empty text.
std::string text(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  return v.isString() ? v.toString().toStdString() : std::string();
}

// Missing, non-numeric, zero or negative values all read as 0, which the format fields take as
// "not known".
double number(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  return v.isDouble() && v.toDouble() > 0 ? v.toDouble() : 0.0;
}

bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Lowers ASCII letters only, whatever the locale, so the scheme check cannot be upset by it.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// A format of the JSON object, or false with the reason it cannot be used.
bool readFormat(const QJsonObject& o, MediaFormat& f, std::string& why) {
  f.Id = text(o, "format_id");
  const std::string extension = text(o, "ext");
  f.Width = static_cast<int>(number(o, "width"));
  f.Height = static_cast<int>(number(o, "height"));
  f.VideoCodec = text(o, "vcodec");
  f.AudioCodec = text(o, "acodec");
  f.Protocol = text(o, "protocol");
  f.Url = text(o, "url");
  f.ManifestUrl = text(o, "manifest_url");
  f.Size = static_cast<int64_t>(number(o, "filesize"));
  // The exact size first, else the estimate; both missing leave 0.
  if (f.Size == 0) f.Size = static_cast<int64_t>(number(o, "filesize_approx"));
  f.Bitrate = number(o, "tbr");
  // A missing part reads as 0, so abr 128 with no vbr gives 128.
  if (f.Bitrate == 0) f.Bitrate = number(o, "abr") + number(o, "vbr");
  const std::string name = "format " + (f.Id.empty() ? std::string("(no id)") : f.Id);
  // An empty url is refused too, since IsWebAddress needs a scheme.
  if (!IsWebAddress(f.Url)) {
    why = name + ": not an http or https address: " + f.Url.substr(0, 200);
    return false;
  }
  // The manifest is optional: only one that is given must be a web address.
  if (!f.ManifestUrl.empty() && !IsWebAddress(f.ManifestUrl)) {
    why = name + ": its manifest is not an http or https address: " + f.ManifestUrl.substr(0, 200);
    return false;
  }
  // A path in the extension is a site's attempt at another folder: the format goes.
  if (extension.find_first_of("/\\") != std::string::npos || extension.size() > 10) {
    // The shown extension is cut to 20 characters and cleaned, so the reason carries no path or
    // control characters into the log; "../x" is refused here, "mp4" passes.
    why = name + ": an unusable extension: " + CleanExtension(extension.substr(0, 20));
    return false;
  }
  f.Extension = CleanExtension(extension);
  // A missing or non-object http_headers reads as an empty object: the format goes with no
  // headers.
  const QJsonObject headers = o.value(QLatin1String("http_headers")).toObject();
  for (auto it = headers.begin(); it != headers.end(); ++it) {
    const std::string key = it.key().toStdString();
    const std::string value = it.value().toString().toStdString();
    // One bad header refuses the whole format rather than being dropped, and a colon in a name
    // would split the header line.
    if (key.empty() || hasLineBreak(key) || hasLineBreak(value) ||
        key.find(':') != std::string::npos) {
      why = name + ": a header with a line break in its name or value, or a colon in its name: " +
            key.substr(0, 100);
      return false;
    }
    f.Headers.emplace_back(key, value);
  }
  return true;
}

}  // namespace

// Keeps letter case and drops everything else, e.g. "mp4;x" gives "mp4x", "..." gives "mp4",
// "abcdefghij" gives "abcdefgh".
std::string CleanExtension(const std::string& extension) {
  std::string kept;
  for (const char c : extension) {
    const bool letterOrDigit =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (letterOrDigit && kept.size() < kMaxExtensionLength) kept += c;
  }
  return kept.empty() ? std::string("mp4") : kept;
}

bool MediaFormat::IsHls() const { return Protocol.rfind("m3u8", 0) == 0; }
bool MediaFormat::IsDash() const { return Protocol == "http_dash_segments"; }

bool IsWebAddress(const std::string& url) {
  const std::string l = lower(url.substr(0, 8));
  size_t rest = 0;
  if (l.rfind("http://", 0) == 0) {
    rest = 7;
  } else if (l.rfind("https://", 0) == 0) {
    rest = 8;
  } else {
    return false;
  }
  // The search set is built with an explicit length of 5 so that it includes the NUL character.
  return url.size() > rest && url[rest] != '/' &&
         url.find_first_of(std::string("\r\n\t \0", 5)) == std::string::npos;
}

bool ParseExtractorJson(const std::string& json, ExtractedInfo& info, std::string& error,
                        size_t maxEntries) {
  // Reset first, so a failed parse leaves no fields of an earlier answer.
  info = {};
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(
      QByteArray::fromRawData(json.data(), static_cast<int>(json.size())), &parseError);
  // Valid JSON that is not an object, such as an array, is refused as well.
  if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
    error = "its answer is not a JSON object" +
            (parseError.error != QJsonParseError::NoError
                 ? ": " + parseError.errorString().toStdString() + " at byte " +
                       std::to_string(parseError.offset)
                 : std::string());
    return false;
  }
  const QJsonObject root = doc.object();
  // Told by the answer itself: asking with --version would start the program twice.
  info.Version = text(root.value(QLatin1String("_version")).toObject(), "version").substr(0, 100);
  info.Title = text(root, "title");
  info.Live = root.value(QLatin1String("is_live")).toBool(false) ||
              text(root, "live_status") == "is_live";
  const std::string type = text(root, "_type");
  size_t refusedBeyond = 0;
  // Past kKeptReasons, reasons are only counted, so Refused may hold 100 reasons plus one count
  // line.
  const auto refuse = [&](std::string why) {
    if (info.Refused.size() < kKeptReasons) {
      info.Refused.push_back(std::move(why));
    } else {
      ++refusedBeyond;
    }
  };
  const auto countRefusedBeyond = [&] {
    if (refusedBeyond > 0) info.Refused.push_back("and " + std::to_string(refusedBeyond) + " more");
  };
  if (type == "playlist" || type == "multi_video") {
    info.Playlist = true;
    for (const QJsonValue& v : root.value(QLatin1String("entries")).toArray()) {
      const QJsonObject e = v.toObject();
      std::string url = text(e, "url");
      if (url.empty()) url = text(e, "webpage_url");
      // An unusable entry is refused even once the limit is reached, so it never counts as left
      // out.
      if (!IsWebAddress(url)) {
        refuse("entry \"" + text(e, "title").substr(0, 100) +
               "\": not an http or https address: " + url.substr(0, 200));
        continue;
      }
      // Only usable entries fill the limit: with maxEntries 2 and 3 usable entries, 2 are kept and
      // EntriesLeftOut is 1.
      if (info.Entries.size() >= maxEntries) {
        ++info.EntriesLeftOut;
        continue;
      }
      info.Entries.push_back(PlaylistEntry{std::move(url), text(e, "title")});
    }
    countRefusedBeyond();
    return true;
  }
  const QJsonArray formats = root.value(QLatin1String("formats")).toArray();
  std::vector<QJsonObject> objects;
  // A non-object item becomes an empty object, which readFormat refuses for its missing url.
  for (const QJsonValue& v : formats) objects.push_back(v.toObject());
  // A video with one format may carry it at the top level only.
  if (objects.empty() && root.contains(QLatin1String("url"))) objects.push_back(root);
  for (const QJsonObject& o : objects) {
    MediaFormat f;
    std::string why;
    if (readFormat(o, f, why)) {
      info.Formats.push_back(std::move(f));
    } else {
      refuse(std::move(why));
    }
  }
  countRefusedBeyond();
  // Returns true even when every format was refused; the caller finds Formats empty.
  return true;
}

}  // namespace download
