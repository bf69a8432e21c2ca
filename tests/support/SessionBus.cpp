/*
 * Starts a dbus-daemon of the test's own for the object's lifetime. A QObject on a connection to
 * that daemon stands in for the notification server and records what arrives.
 */
#include "SessionBus.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

PrivateBus::PrivateBus() {
  // If the daemon binary, the pipe or the fork is missing, pid_ or address_ stays unset and
  // available() is false.
  if (access("/usr/bin/dbus-daemon", X_OK) != 0) return;
  int out[2];
  if (pipe(out) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl("/usr/bin/dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
          "--print-address", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
  close(out[0]);
}

PrivateBus::~PrivateBus() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

bool BusListener::Listen(QDBusConnection& bus) {
  return bus.registerObject("/org/freedesktop/Notifications", this,
                            QDBusConnection::ExportAllSlots) &&
         bus.registerService("org.freedesktop.Notifications") &&
         bus.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry", "Update", this,
                     SLOT(LauncherUpdate(QString, QVariantMap)));
}

uint BusListener::Notify(const QString& app, uint, const QString& icon, const QString& summary,
                         const QString& body, const QStringList&, const QVariantMap& hints,
                         int timeout) {
  notifications.push_back({app, icon, summary, body, hints, timeout});
  // The id returned is the count so far, so the first notification gets 1.
  return static_cast<uint>(notifications.size());
}

void BusListener::LauncherUpdate(const QString& uri, const QVariantMap& properties) {
  // A missing key reads as an invalid QVariant, so progress records 0 rather than the struct's -1.
  updates.push_back({uri, properties.value("progress").toDouble(),
                     properties.value("progress-visible").toBool()});
}

}  // namespace testsupport
