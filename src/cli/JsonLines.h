#pragma once
// --json of the run commands: one JSON object per line on standard output, each naming
// its "event" (start, progress, entry-done, entry-failed, end), written whole and flushed
// so that a reading script sees each event as it happens.

#include <QJsonArray>
#include <QJsonObject>
#include <string>
#include <vector>

namespace cli {

// Writes {"event": event, ...fields} as one line of standard output; safe from any thread.
void PrintJsonLine(const char* event, const QJsonObject& fields);

QJsonValue JsonText(const std::string& text);
QJsonArray JsonTexts(const std::vector<std::string>& texts);

}  // namespace cli
