#pragma once
// A private session bus for tests (a dbus-daemon of the test's own, never the user's), and
// a listener on it that plays the notification server and records the launcher-entry
// signals a program sends.

#include <sys/types.h>

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <string>
#include <vector>

namespace testsupport {

// dbus-daemon --session on a socket of its own, its address read from its output; stopped
// when this goes.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  QString address() const { return QString::fromStdString(address_); }
  bool available() const { return pid_ > 0 && !address_.empty(); }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// The notification server's one method and the launcher-entry signal, as received.
class BusListener : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  struct Notification {
    QString app, icon, summary, body;
    QVariantMap hints;
    int timeout = 0;
  };
  struct Update {
    QString uri;
    double progress = -1;
    bool visible = false;
  };
  std::vector<Notification> notifications;
  std::vector<Update> updates;

  // Takes the notification server's name on `bus` and listens to every launcher-entry
  // signal there; false when either could not be done.
  bool Listen(QDBusConnection& bus);

 public slots:
  uint Notify(const QString& app, uint, const QString& icon, const QString& summary,
              const QString& body, const QStringList&, const QVariantMap& hints, int timeout);
  void LauncherUpdate(const QString& uri, const QVariantMap& properties);
};

}  // namespace testsupport
