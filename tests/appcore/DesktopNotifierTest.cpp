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

#include "SessionBus.h"
#include "appcore/DesktopNotifier.h"

using testsupport::BusListener;
using testsupport::PrivateBus;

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
  BusListener listener;
  ASSERT_TRUE(listener.Listen(listenerBus));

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
    // The end of a run: a window in front shows the summary itself, one in the background
    // has it sent under the program's name.
    notifier.RunEnded("%s 已完成转换。", 3, 2, true);
    notifier.RunEnded("%s 已完成转换。", 3, 2, false);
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
  const BusListener::Notification& n = listener.notifications.front();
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

