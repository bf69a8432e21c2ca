#include "cli/JsonLines.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <iostream>
#include <mutex>

namespace cli {

void PrintJsonLine(const char* event, const QJsonObject& fields) {
  QJsonObject line = fields;
  line.insert("event", QString::fromLatin1(event));
  // Compact JSON escapes every line break inside a text: one object is one line.
  const QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact);
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  std::cout.write(text.constData(), text.size());
  std::cout << '\n' << std::flush;
}

QJsonValue JsonText(const std::string& text) { return QString::fromStdString(text); }

QJsonArray JsonTexts(const std::vector<std::string>& texts) {
  QJsonArray array;
  for (const std::string& text : texts) array.append(QString::fromStdString(text));
  return array;
}

}  // namespace cli
