// The window on a screen at 200 % (QT_SCALE_FACTOR=2, as on a 4K screen): the same layout
// in points as at 100 %, with the skin drawn from its 2x pictures, pixel for pixel.

#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include "EditionFixture.h"
#include "TestSupport.h"
#include "app/mainwindow/ImageButton.h"

namespace {

int ChannelDistance(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                   std::abs(qBlue(a) - qBlue(b))});
}

// The largest difference between a part of `shot` (from `at`) and the whole of `picture`.
int WorstDistance(const QImage& shot, QPoint at, const QImage& picture, QSize part) {
  int worst = 0;
  for (int y = 0; y < part.height(); ++y)
    for (int x = 0; x < part.width(); ++x)
      worst = std::max(worst, ChannelDistance(shot.pixel(at + QPoint(x, y)), picture.pixel(x, y)));
  return worst;
}

TEST(HighScale, TheWindowKeepsItsLayoutAndDrawsTheSkinsTwoTimesPictures) {
  if (qApp->devicePixelRatio() < 2) {
    // The scale is fixed when the application starts: this test runs again in a process
    // of its own at 200 %.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_SCALE_FACTOR", "2");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name())});
    ASSERT_TRUE(child.waitForFinished(120000));
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return;
  }

  testsupport::ScriptedMessages messages;
  mwtest::Edition edition;
  auto w = edition.Open();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  ASSERT_EQ(w->devicePixelRatio(), 2);

  // The layout in points is that of 100 %.
  EXPECT_EQ(w->size(), QSize(772, 560));
  struct Place {
    const char* name;
    QRect geometry;
  };
  for (const Place& p : {Place{"ButtonNext", QRect(522, 510, 90, 32)},
                         Place{"ButtonMin", QRect(696, 4, 28, 24)},
                         Place{"ImageLeftLogo", QRect(12, 74, 180, 420)},
                         Place{"PageControlMain", QRect(203, 74, 553, 426)}}) {
    QWidget* widget = w->findChild<QWidget*>(p.name);
    ASSERT_NE(widget, nullptr) << p.name;
    EXPECT_EQ(widget->geometry(), p.geometry) << p.name;
  }
  auto* next = w->findChild<app::ImageButton*>("ButtonNext");
  EXPECT_EQ(next->imageFor(app::ImageButton::Normal).devicePixelRatio(), 2);
  EXPECT_EQ(next->imageFor(app::ImageButton::Normal).size(), QSize(180, 64));
  // The shape is still cut round the corners.
  EXPECT_FALSE(w->mask().contains(QPoint(0, 0)));
  EXPECT_TRUE(w->mask().contains(QPoint(386, 280)));

  // On the screen every pixel of a skin picture is drawn as the 2x file has it: the
  // window's bitmap, and the rounded corner of a bottom button.
  const QPixmap shotPixmap = w->grab();
  ASSERT_EQ(shotPixmap.devicePixelRatio(), 2);
  const QImage shot = shotPixmap.toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shot.size(), QSize(1544, 1120));
  const std::string skin = edition.exeDir() + "sounds/default/";
  const QImage window2x(QString::fromStdString(skin + "main@2x.bmp"));
  const QImage button2x(QString::fromStdString(skin + "bottom_1@2x.bmp"));
  const QImage button1x(QString::fromStdString(skin + "bottom_1.bmp"));
  ASSERT_FALSE(window2x.isNull());
  ASSERT_FALSE(button2x.isNull());
  // The header band between the logo and the caption buttons, where nothing lies over it.
  EXPECT_LE(WorstDistance(shot, QPoint(700, 10), window2x.copy(700, 10, 600, 50), {600, 50}), 2);
  const QImage corner2x = button2x.copy(0, 0, 16, 16);
  EXPECT_LE(WorstDistance(shot, QPoint(1044, 1020), corner2x, {16, 16}), 2);
  // Not the 1x picture enlarged: its corner pixels come in pairs, the 2x curve's do not.
  const QImage corner1x = button1x.scaled(180, 64).copy(0, 0, 16, 16);
  EXPECT_GT(WorstDistance(shot, QPoint(1044, 1020), corner1x, {16, 16}), 16);
}

}  // namespace
