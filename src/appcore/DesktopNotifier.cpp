/*
 * Sends a run's state to the desktop over D-Bus. ShowProgress and HideProgress emit the
 * launcher-entry Update signal through SendProgress; RunEnded hides the progress and, for a
 * background window, builds the summary and passes it to Notify. Every send first passes through
 * Connected, and shownPercent_ keeps repeated reports of the same percent off the bus.
 */
#include "appcore/DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QVariantMap>
#include <algorithm>
#include <cmath>
#include <memory>

namespace app {
namespace {

constexpr const char* kLauncherPath = "/com/canonical/unity/launcherentry/wizconv";
constexpr const char* kLauncherInterface = "com.canonical.Unity.LauncherEntry";
constexpr const char* kNotificationsService = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
// How long the notification stays, in milliseconds (-1 would leave it to the server).
constexpr int kNotificationTimeout = 10000;

}  // namespace

DesktopNotifier::DesktopNotifier(std::string desktopId, std::string appName,
                                 QDBusConnection connection)
    : desktopId_(std::move(desktopId)), appName_(std::move(appName)), bus_(std::move(connection)) {}

void DesktopNotifier::Log(const std::string& line) {
  if (OnLog) OnLog(line);
}

// The missing bus is logged once per object; later calls return false silently.
bool DesktopNotifier::Connected() {
  if (bus_.isConnected()) return true;
  if (!toldNoBus_) {
    toldNoBus_ = true;
    Log("desktop: no session bus, so no taskbar progress and no notification");
  }
  return false;
}

void DesktopNotifier::SendProgress(double fraction, bool visible) {
  if (!Connected()) return;
  QDBusMessage signal =
      QDBusMessage::createSignal(kLauncherPath, kLauncherInterface, QStringLiteral("Update"));
  QVariantMap properties;
  properties.insert(QStringLiteral("progress"), fraction);
  properties.insert(QStringLiteral("progress-visible"), visible);
  // The signal carries the program's URI, then the property map.
  signal << QString::fromStdString(AppUri()) << properties;
  if (!bus_.send(signal))
    Log("desktop: the taskbar progress was not sent: " + bus_.lastError().message().toStdString());
}

void DesktopNotifier::ShowProgress(double fraction) {
  // A NaN or infinite report is dropped; anything else is clamped, so 1.7 shows as full.
  if (!std::isfinite(fraction)) return;
  fraction = std::clamp(fraction, 0.0, 1.0);
  // Truncated, not rounded: 0.419 gives 41, and a following 0.415 sends nothing.
  const int percent = static_cast<int>(fraction * 100);
  if (percent == shownPercent_) return;
  shownPercent_ = percent;
  SendProgress(fraction, true);
}

void DesktopNotifier::HideProgress() {
  // Sends only while progress shows. Resetting to -1 makes the next ShowProgress send even at 0
  // percent.
  if (shownPercent_ < 0) return;
  shownPercent_ = -1;
  SendProgress(0.0, false);
}

void DesktopNotifier::RunEnded(const std::string& summaryTitle, int total, int succeeded,
                               bool windowActive) {
  HideProgress();
  // The person looking at the window sees the summary there.
  if (windowActive) return;
  std::string title = summaryTitle;
  // Only the first "%s" is replaced.
  title.replace(title.find("%s"), 2, appName_);
  // The failures are derived: total 5, succeeded 3 gives 失败：2.
  Notify(title, "总文件：" + std::to_string(total) + "  成功：" + std::to_string(succeeded) +
                    "  失败：" + std::to_string(total - succeeded));
}

void DesktopNotifier::Notify(const std::string& summary, const std::string& body) {
  if (!Connected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(
      kNotificationsService, kNotificationsPath, kNotificationsService, QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QString::fromStdString(desktopId_));
  // The Notify arguments, in order: application name, id 0 for a new notification, icon, summary,
  // body, no actions, hints, timeout.
  call << QString::fromStdString(appName_) << 0u << QString::fromStdString(desktopId_)
       << QString::fromStdString(summary) << QString::fromStdString(body) << QStringList() << hints
       << kNotificationTimeout;
  // The answer is not waited for: a notification server that is slow or missing must not
  // hold the window.
  // The answer may come after this object is gone: it needs nothing of it.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [log = OnLog, told = toldNotifyFailure_, watcher](QDBusPendingCallWatcher*) {
                     if (watcher->isError() && !*told && log) {
                       *told = true;
                       log("desktop: the notification was not shown: " +
                           watcher->error().message().toStdString());
                     }
                     // The watcher deletes itself once answered, whether or not the call failed.
                     watcher->deleteLater();
                   });
}

}  // namespace app
