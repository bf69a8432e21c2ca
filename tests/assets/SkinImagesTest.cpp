// The default skin in the run-time folder: every image the window loads is there, has the
// size its place needs, and blends into the window bitmap where the program puts it.

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <cmath>
#include <cstdlib>

#include "TestSupport.h"

namespace {

QString SkinPath(const char* name) {
  return QString::fromStdString((testsupport::RuntimeDir() / "sounds" / "default" / name).string());
}

QImage LoadSkin(const char* name) {
  QImageReader reader(SkinPath(name));
  QImage img = reader.read();
  EXPECT_FALSE(img.isNull()) << name << ": " << reader.errorString().toStdString();
  return img.convertToFormat(QImage::Format_ARGB32);
}

bool IsMagenta(QRgb c) { return (c & 0xFFFFFF) == 0xFF00FF; }

int ChannelDistance(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                   std::abs(qBlue(a) - qBlue(b))});
}

double Luminance(QRgb c) {
  auto lin = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}

double Contrast(QRgb a, QRgb b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct SkinFile {
  const char* name;
  int width;
  int height;
  bool transparentBackground;  // PNG pictures laid over the window
  bool curved;                 // has curves or slants, which an enlargement would blur
};

const SkinFile kSkinFiles[] = {
    {"main.bmp", 772, 560, false, true},
    {"toplogo.png", 320, 36, true, true},
    {"leftlogo.png", 180, 420, true, true},
    {"downloadyoutube.png", 240, 160, true, true},
    {"youtubeconvert.png", 240, 160, true, true},
    // The minimise glyph is a bar on whole points: as sharp enlarged as drawn.
    {"min_1.bmp", 28, 24, false, false},
    {"min_2.bmp", 28, 24, false, false},
    {"min_3.bmp", 28, 24, false, false},
    {"close_1.bmp", 28, 24, false, true},
    {"close_2.bmp", 28, 24, false, true},
    {"close_3.bmp", 28, 24, false, true},
    {"bottom_1.bmp", 90, 32, false, true},
    {"bottom_2.bmp", 90, 32, false, true},
    {"bottom_3.bmp", 90, 32, false, true},
    {"bottom_4.bmp", 90, 32, false, true},
};

// Uncompressed 24-bit: what the window shape and image buttons are made from.
void ExpectPlain24BitBitmap(const std::string& name) {
  QFile file(SkinPath(name.c_str()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  const QByteArray head = file.read(34);
  ASSERT_EQ(head.size(), 34) << name;
  EXPECT_EQ(head.left(2), QByteArray("BM")) << name;
  EXPECT_EQ(static_cast<uint8_t>(head[28]) | (static_cast<uint8_t>(head[29]) << 8), 24) << name;
  EXPECT_EQ(static_cast<uint8_t>(head[30]), 0) << name << ": compressed bitmap";
}

TEST(SkinImages, EveryFileLoadsWithItsSizeAndKind) {
  for (const SkinFile& f : kSkinFiles) {
    SCOPED_TRACE(f.name);
    const QImage img = LoadSkin(f.name);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.size(), QSize(f.width, f.height));
    if (QString(f.name).endsWith(".bmp")) ExpectPlain24BitBitmap(f.name);
    if (f.transparentBackground) {
      EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
      EXPECT_EQ(qAlpha(img.pixel(img.width() - 1, img.height() - 1)), 0);
      int opaque = 0;
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) opaque += qAlpha(img.pixel(x, y)) == 255;
      EXPECT_GT(opaque, img.width() * img.height() / 20) << "the picture is nearly empty";
    }
  }
}

// Magenta cuts the window's shape: it must fill the rounded corners exactly, appear nowhere
// else, and never be blended into the window's own colours at the edge; at 2x the corners
// are the same outline drawn with four times the pixels.
TEST(SkinImages, WindowBitmapIsMagentaOnlyOutsideTheRoundedCorners) {
  for (const int scale : {1, 2}) {
    const std::string name = scale == 1 ? "main.bmp" : "main@2x.bmp";
    SCOPED_TRACE(name);
    const QImage img = LoadSkin(name.c_str());
    ASSERT_EQ(img.size(), QSize(772, 560) * scale);
    const int w = img.width(), h = img.height();
    const int box = 12 * scale;  // the corners' radius is about 10 points
    int perCorner[4] = {0, 0, 0, 0};
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (!IsMagenta(img.pixel(x, y))) continue;
        const bool left = x < box, right = x >= w - box, top = y < box, bottom = y >= h - box;
        ASSERT_TRUE((left || right) && (top || bottom)) << "magenta inside at " << x << "," << y;
        ++perCorner[(top ? 0 : 2) + (left ? 0 : 1)];
        // Corners are solid: everything between the magenta pixel and the outer edges is too.
        const int ex = left ? 0 : w - 1, ey = top ? 0 : h - 1;
        EXPECT_TRUE(IsMagenta(img.pixel(ex, y)) && IsMagenta(img.pixel(x, ey)))
            << "hole in corner at " << x << "," << y;
      }
    }
    for (int i = 0; i < 4; ++i) {
      // A quarter circle of radius 10 leaves about 21 points outside it.
      EXPECT_GE(perCorner[i], 12 * scale * scale) << "corner " << i;
      EXPECT_LE(perCorner[i], 35 * scale * scale) << "corner " << i;
      EXPECT_EQ(perCorner[i], perCorner[0]) << "corners differ";
    }
    // Edge pixels next to magenta have the window's colour: the same as the pixel a few
    // steps further in on the same row, not a blend towards magenta.
    for (int row : {0, 1, 2, 3, 5, -6, -4, -3, -2, -1}) {
      const int y = row >= 0 ? row * scale : h + row * scale;
      int x = 0;
      while (IsMagenta(img.pixel(x, y))) ++x;
      EXPECT_LE(ChannelDistance(img.pixel(x, y), img.pixel(x + 14 * scale, y)), 3)
          << "left, row " << y;
      x = w - 1;
      while (IsMagenta(img.pixel(x, y))) --x;
      EXPECT_LE(ChannelDistance(img.pixel(x, y), img.pixel(x - 14 * scale, y)), 3)
          << "right, row " << y;
    }
  }
}

TEST(SkinImages, HeaderIsDarkAndPageIsLightSoTextReads) {
  const QImage img = LoadSkin("main.bmp");
  const QRgb white = qRgb(255, 255, 255);
  for (int x : {20, 300, 700}) EXPECT_GT(Contrast(img.pixel(x, 18), white), 7.0) << x;
  // Title line, page card and bottom bar carry dark text or white-on-accent buttons.
  for (QPoint p : {QPoint(30, 50), QPoint(400, 300), QPoint(300, 540)}) {
    EXPECT_GT(Luminance(img.pixel(p)), 0.8) << p.x() << "," << p.y();
  }
}

// The chrome buttons are drawn over the header; their outer ring of pixels must match the
// window bitmap at the buttons' places, or they show as patches (at 1x and at 2x).
TEST(SkinImages, ChromeButtonsBlendIntoTheHeader) {
  for (const int scale : {1, 2}) {
    const char* suffix = scale == 1 ? "" : "@2x";
    const QImage window = LoadSkin((std::string("main") + suffix + ".bmp").c_str());
    struct Button {
      const char* name;
      QPoint at;
    };
    const Button buttons[] = {{"min_1", {696, 4}},   {"min_2", {696, 4}},
                              {"min_3", {696, 4}},   {"close_1", {728, 4}},
                              {"close_2", {728, 4}}, {"close_3", {728, 4}}};
    for (const Button& b : buttons) {
      const std::string name = std::string(b.name) + suffix + ".bmp";
      SCOPED_TRACE(name);
      const QImage img = LoadSkin(name.c_str());
      ASSERT_EQ(img.size(), QSize(28, 24) * scale);
      int worst = 0;
      for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
          if (x != 0 && y != 0 && x != img.width() - 1 && y != img.height() - 1) continue;
          worst = std::max(
              worst, ChannelDistance(img.pixel(x, y), window.pixel(b.at * scale + QPoint(x, y))));
        }
      }
      EXPECT_LE(worst, 2);
    }
  }
  // Mouse over close turns it red: the failure colour dominates its middle.
  const QImage hover = LoadSkin("close_2.bmp");
  const QRgb c = hover.pixel(4, 4);
  EXPECT_GT(qRed(c), qGreen(c) + 80);
  EXPECT_GT(qRed(c), qBlue(c) + 80);
}

// The five wizard buttons share one bitmap per state; their rounded corners sit on the
// bottom bar, and each state must look different with a readable white caption.
TEST(SkinImages, BottomButtonStatesAreDistinctAndSitOnTheBar) {
  const QImage window = LoadSkin("main.bmp");
  const QPoint places[] = {{40, 510}, {138, 510}, {426, 510}, {522, 510}, {672, 510}};
  QRgb middles[4];
  for (int i = 0; i < 4; ++i) {
    const std::string name = "bottom_" + std::to_string(i + 1) + ".bmp";
    SCOPED_TRACE(name);
    const QImage img = LoadSkin(name.c_str());
    ASSERT_EQ(img.size(), QSize(90, 32));
    for (const QPoint& at : places) {
      for (QPoint corner : {QPoint(0, 0), QPoint(89, 0), QPoint(0, 31), QPoint(89, 31)}) {
        EXPECT_LE(ChannelDistance(img.pixel(corner), window.pixel(at + corner)), 2)
            << "corner " << corner.x() << "," << corner.y() << " at " << at.x();
      }
    }
    middles[i] = img.pixel(45, 16);
    // Square-ish middle: one flat fill behind the caption.
    EXPECT_LE(ChannelDistance(img.pixel(10, 16), middles[i]), 2);
  }
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j)
      EXPECT_GT(ChannelDistance(middles[i], middles[j]), 20) << "states " << i + 1 << ", " << j + 1;
  // Normal, mouse over and pressed carry white captions.
  for (int i = 0; i < 3; ++i) EXPECT_GT(Contrast(middles[i], qRgb(255, 255, 255)), 3.0) << i + 1;
}

std::string At2x(const char* name) {
  const std::string n(name);
  const size_t dot = n.rfind('.');
  return n.substr(0, dot) + "@2x" + n.substr(dot);
}

// Each 2x pixel block's mean, as the picture would be shown at 1x.
QImage HalveByBlocks(const QImage& img) {
  QImage half(img.width() / 2, img.height() / 2, QImage::Format_ARGB32);
  for (int y = 0; y < half.height(); ++y) {
    for (int x = 0; x < half.width(); ++x) {
      int sum[4] = {0, 0, 0, 0};
      for (const QPoint d : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(1, 1)}) {
        const QRgb c = img.pixel(2 * x + d.x(), 2 * y + d.y());
        sum[0] += qRed(c), sum[1] += qGreen(c), sum[2] += qBlue(c), sum[3] += qAlpha(c);
      }
      half.setPixel(x, y, qRgba((sum[0] + 2) / 4, (sum[1] + 2) / 4, (sum[2] + 2) / 4,
                                (sum[3] + 2) / 4));
    }
  }
  return half;
}

int AlphaAwareDistance(QRgb a, QRgb b) {
  // A fully transparent pixel has no colour to compare.
  if (qAlpha(a) == 0 && qAlpha(b) == 0) return 0;
  return std::max(ChannelDistance(a, b), std::abs(qAlpha(a) - qAlpha(b)));
}

// The 2x pictures of a screen at 200 %: the same drawing as the 1x one at the same place
// (shown at 1x, the two nearly agree everywhere), of the same kind, but drawn with four
// pixels per point rather than enlarged (an enlargement would repeat each 1x pixel).
TEST(SkinImages, EachPictureAt2xIsTheSameDrawingWithFourTimesThePixels) {
  for (const SkinFile& f : kSkinFiles) {
    const std::string name2x = At2x(f.name);
    SCOPED_TRACE(name2x);
    const QImage one = LoadSkin(f.name);
    const QImage two = LoadSkin(name2x.c_str());
    ASSERT_FALSE(one.isNull());
    ASSERT_FALSE(two.isNull());
    ASSERT_EQ(two.size(), one.size() * 2);
    if (f.transparentBackground) {
      EXPECT_EQ(qAlpha(two.pixel(0, 0)), 0);
    }
    if (QString(f.name).endsWith(".bmp")) ExpectPlain24BitBitmap(name2x);

    const QImage shown = HalveByBlocks(two);
    long long total = 0;
    int far = 0;
    for (int y = 0; y < one.height(); ++y) {
      for (int x = 0; x < one.width(); ++x) {
        const int d = AlphaAwareDistance(shown.pixel(x, y), one.pixel(x, y));
        total += d;
        far += d > 96;
      }
    }
    const double mean = static_cast<double>(total) / (one.width() * one.height());
    // Text is hinted to the pixel grid, so a few of the name's edges fall elsewhere.
    EXPECT_LT(mean, 5.0) << "shown at 1x, the 2x picture is not the 1x drawing";
    EXPECT_LT(far, one.width() * one.height() * 3 / 100) << "pixels far from the 1x drawing";

    const QImage enlarged = one.scaled(two.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    int drawn = 0;
    for (int y = 0; y < two.height(); ++y)
      for (int x = 0; x < two.width(); ++x)
        drawn += AlphaAwareDistance(two.pixel(x, y), enlarged.pixel(x, y)) > 24;
    // The disabled button's pale corners on the bar differ least: a few pixels.
    if (f.curved) {
      EXPECT_GE(drawn, 4) << "the 2x picture is the 1x one enlarged";
    }
  }
}

}  // namespace
