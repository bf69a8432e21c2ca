#pragma once
// Tells the desktop about a long run over the session bus: its progress on the program's
// taskbar or dock entry (the launcher-entry signal com.canonical.Unity.LauncherEntry that
// KDE Plasma and the GNOME docks read, for the desktop file's id), and a notification
// (org.freedesktop.Notifications) when it ends. Without a session bus nothing is sent;
// a failure is written to the log once and the run goes on as if nothing happened.

#include <QDBusConnection>
#include <functional>
#include <memory>
#include <string>

namespace app {

class DesktopNotifier {
 public:
  // `desktopId` names the desktop file without ".desktop" ("org.wizconv.wizconv"); it is
  // also the icon's name. The connection is the session bus unless a test gives its own.
  DesktopNotifier(std::string desktopId, std::string appName,
                  QDBusConnection connection = QDBusConnection::sessionBus());

  // The run's progress, 0 to 1, shown on the launcher entry. Sent when the shown percent
  // changes (and the first time), not on every report.
  void ShowProgress(double fraction);
  // The run ended: the launcher entry shows no progress any more.
  void HideProgress();
  // The name the notifications are sent under (the application title).
  void SetAppName(std::string name) { appName_ = std::move(name); }
  // A notification with the summary and the body, sent without waiting for its answer.
  void Notify(const std::string& summary, const std::string& body);
  // A run ended: no progress shows any more, and a window in the background
  // (`windowActive` false) has the summary sent, `summaryTitle` naming the program as "%s".
  void RunEnded(const std::string& summaryTitle, int total, int succeeded, bool windowActive);

  // The launcher-entry signal's address of the program ("application://ID.desktop").
  std::string AppUri() const { return "application://" + desktopId_ + ".desktop"; }

  // A line for the log: why something was not sent.
  std::function<void(const std::string&)> OnLog;

 private:
  bool Connected();
  void SendProgress(double fraction, bool visible);
  void Log(const std::string& line);

  std::string desktopId_;
  std::string appName_;
  QDBusConnection bus_;
  int shownPercent_ = -1;  // -1: no progress shown
  bool toldNoBus_ = false;
  std::shared_ptr<bool> toldNotifyFailure_ = std::make_shared<bool>(false);
};

}  // namespace app
