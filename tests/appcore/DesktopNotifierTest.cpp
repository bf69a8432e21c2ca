// The desktop is told over a private session bus (a dbus-daemon of the test's own), with
// a small listener on it that plays the notification server and records the
// launcher-entry signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QTest>
#include <QVariantMap>
#include <chrono>
#include <string>
#include <vector>

#include "appcore/DesktopNotifier.h"

namespace {

// dbus-daemon --session on a socket of its own; its address is read from its output.
class PrivateBus {
 public:
  PrivateBus() {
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
  ~PrivateBus() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const QString address() const { return QString::fromStdString(address_); }
  bool available() const { return pid_ > 0 && !address_.empty(); }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace

// The notification server's one method and the launcher-entry signal, as received.
class Listener : public QObject {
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

 public slots:
  uint Notify(const QString& app, uint, const QString& icon, const QString& summary,
              const QString& body, const QStringList&, const QVariantMap& hints, int timeout) {
    notifications.push_back({app, icon, summary, body, hints, timeout});
    return static_cast<uint>(notifications.size());
  }
  void LauncherUpdate(const QString& uri, const QVariantMap& properties) {
    updates.push_back({uri, properties.value("progress").toDouble(),
                       properties.value("progress-visible").toBool()});
  }
};

namespace {

template <typename F>
bool Within(std::chrono::milliseconds limit, F done) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) QTest::qWait(10);
  return done();
}

}  // namespace

TEST(DesktopNotifierTest, ProgressAndTheEndOfARunReachTheSessionBus) {
  PrivateBus bus;
  if (!bus.available()) GTEST_SKIP() << "dbus-daemon is not installed";
  QDBusConnection listenerBus = QDBusConnection::connectToBus(bus.address(), "listener");
  ASSERT_TRUE(listenerBus.isConnected());
  Listener listener;
  ASSERT_TRUE(listenerBus.registerObject("/org/freedesktop/Notifications", &listener,
                                         QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(listenerBus.registerService("org.freedesktop.Notifications"));
  ASSERT_TRUE(listenerBus.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry",
                                  "Update", &listener,
                                  SLOT(LauncherUpdate(QString, QVariantMap))));

  std::vector<std::string> log;
  {
    app::DesktopNotifier notifier("org.wizconv.wizconv", "Wizconv",
                                  QDBusConnection::connectToBus(bus.address(), "program"));
    notifier.OnLog = [&](const std::string& line) { log.push_back(line); };
    notifier.ShowProgress(0.25);
    notifier.ShowProgress(0.254);  // the same percent: nothing new to show
    notifier.ShowProgress(0.5);
    notifier.ShowProgress(7.0);  // a wrong figure is held at the end
    notifier.HideProgress();
    notifier.HideProgress();  // hidden already
    notifier.Notify("Wizconv 已完成转换。", "总文件：3  成功：2  失败：1");
    ASSERT_TRUE(Within(std::chrono::seconds(5), [&] {
      return listener.notifications.size() == 1 && listener.updates.size() == 4;
    })) << listener.notifications.size() << " " << listener.updates.size();
  }
  const std::vector<std::pair<double, bool>> expected = {{0.25, true}, {0.5, true}, {1.0, true},
                                                         {0.0, false}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(listener.updates[i].uri, "application://org.wizconv.wizconv.desktop");
    EXPECT_DOUBLE_EQ(listener.updates[i].progress, expected[i].first) << i;
    EXPECT_EQ(listener.updates[i].visible, expected[i].second) << i;
  }
  const Listener::Notification& n = listener.notifications.front();
  EXPECT_EQ(n.app, "Wizconv");
  EXPECT_EQ(n.icon, "org.wizconv.wizconv");
  EXPECT_EQ(n.summary, QString::fromUtf8("Wizconv 已完成转换。"));
  EXPECT_EQ(n.body, QString::fromUtf8("总文件：3  成功：2  失败：1"));
  EXPECT_EQ(n.hints.value("desktop-entry").toString(), "org.wizconv.wizconv");
  EXPECT_GT(n.timeout, 0);
  EXPECT_TRUE(log.empty());
  QDBusConnection::disconnectFromBus("listener");
  QDBusConnection::disconnectFromBus("program");
}

TEST(DesktopNotifierTest, NoNotificationServerIsOneLogLine) {
  PrivateBus bus;
  if (!bus.available()) GTEST_SKIP() << "dbus-daemon is not installed";
  std::vector<std::string> log;
  app::DesktopNotifier notifier("org.wizconv.wizconv", "Wizconv",
                                QDBusConnection::connectToBus(bus.address(), "lonely"));
  notifier.OnLog = [&](const std::string& line) { log.push_back(line); };
  notifier.ShowProgress(0.3);  // a signal needs no listener
  notifier.Notify("a", "b");
  notifier.Notify("c", "d");
  ASSERT_TRUE(Within(std::chrono::seconds(5), [&] { return !log.empty(); }));
  QTest::qWait(200);  // the second failure would come by now
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("the notification was not shown"), std::string::npos) << log[0];
  QDBusConnection::disconnectFromBus("lonely");
}

TEST(DesktopNotifierTest, NoSessionBusSendsNothingAndSaysSoOnce) {
  const QDBusConnection none =
      QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "none");
  ASSERT_FALSE(none.isConnected());
  std::vector<std::string> log;
  app::DesktopNotifier notifier("org.wizconv.wizconv", "Wizconv", none);
  notifier.OnLog = [&](const std::string& line) { log.push_back(line); };
  notifier.ShowProgress(0.1);
  notifier.ShowProgress(0.9);
  notifier.HideProgress();
  notifier.Notify("a", "b");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("no session bus"), std::string::npos);
  QDBusConnection::disconnectFromBus("none");
}

#include "DesktopNotifierTest.moc"
