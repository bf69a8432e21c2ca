// wizconv-skinpainter: draws the default edition's skin images, icon and sounds into the
// run-time folder given as its one argument; with --theme-icons FOLDER NAME it draws the
// program's mark as the desktop icon theme's PNG files instead
// (FOLDER/<size>x<size>/apps/NAME.png). Runs at build time, without a display.

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <cstdio>

#include "Chimes.h"
#include "ChromeButtons.h"
#include "IcoFile.h"
#include "Illustrations.h"
#include "ProgramMark.h"
#include "WavFile.h"
#include "WindowSkin.h"

namespace {

// Checked only to print a warning; QFont falls back to another family, so the top logo is still
// drawn.
const QString kFontFamily = QStringLiteral("WenQuanYi Micro Hei");

// Collects failures rather than stopping: each failed call prints the full path and reason to
// stderr and sets failed_, and the caller reads failed() to pick the exit code. Every relative
// path is joined to the root given at construction.
class Painter {
 public:
  explicit Painter(const QString& root) : root_(root) {}
  bool failed() const { return failed_; }

  void MakeFolder(const QString& relative) {
    if (!QDir(root_).mkpath(relative)) Fail(relative, QStringLiteral("cannot create the folder"));
  }

  // PNG keeps the alpha channel; BMP is written as 24-bit, as the window skin expects.
  void SaveImage(const QImage& image, const QString& relative) {
    // Chosen by extension, case-sensitively, so "x.BMP" would be written as PNG.
    const bool bmp = relative.endsWith(QStringLiteral(".bmp"));
    const QImage out = bmp ? image.convertToFormat(QImage::Format_RGB888) : image;
    QImageWriter writer(Path(relative), bmp ? "bmp" : "png");
    if (!writer.write(out)) Fail(relative, writer.errorString());
  }

  void SaveBytes(const QByteArray& bytes, const QString& relative) {
    QFile file(Path(relative));
    // A short write or a failed flush also counts as a failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
      Fail(relative, file.errorString());
    }
  }

  void SaveSound(const std::vector<int16_t>& samples, const QString& relative) {
    // WriteWav16 returns an empty string on success, otherwise the problem's text.
    const std::string problem =
        skin::WriteWav16(Path(relative).toStdString(), samples, skin::kSoundSampleRate);
    if (!problem.empty()) Fail(relative, QString::fromStdString(problem));
  }

  void Fail(const QString& relative, const QString& reason) {
    std::fprintf(stderr, "wizconv-skinpainter: %s: %s\n", qPrintable(Path(relative)),
                 qPrintable(reason));
    failed_ = true;
  }

 private:
  // Plain joining with '/', without normalising; a root ending in '/' gives a double slash.
  QString Path(const QString& relative) const { return root_ + QLatin1Char('/') + relative; }
  QString root_;
  bool failed_ = false;
};

// The sizes a desktop icon theme is looked up in, smallest first.
const int kThemeIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Once any step fails, the remaining images are skipped, though their folders are still attempted;
// returns 1 if anything failed.
int PaintThemeIcons(const QString& folder, const QString& name) {
  Painter out(folder);
  for (const int size : kThemeIconSizes) {
    // For 48 this gives "48x48/apps".
    const QString sizeFolder = QStringLiteral("%1x%1/apps").arg(size);
    out.MakeFolder(sizeFolder);
    if (!out.failed()) out.SaveImage(skin::PaintMark(size), sizeFolder + "/" + name + ".png");
  }
  return out.failed() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Set before QGuiApplication, which reads it, so the tool runs without a display unless the
  // caller chose a platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // Theme mode needs exactly three arguments; any other count except 2 gets the usage text and
  // exit code 2.
  if (argc == 4 && QByteArray(argv[1]) == "--theme-icons") {
    return PaintThemeIcons(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
  }
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: wizconv-skinpainter RUNTIME_FOLDER\n"
                 "       wizconv-skinpainter --theme-icons FOLDER NAME\n");
    return 2;
  }
  if (!QFontDatabase::families().contains(kFontFamily)) {
    std::fprintf(stderr, "wizconv-skinpainter: font \"%s\" is not installed; using a fallback\n",
                 qPrintable(kFontFamily));
  }

  using skin::ButtonState;
  Painter out(QString::fromLocal8Bit(argv[1]));
  const QString skinFolder = QStringLiteral("sounds/default/");
  out.MakeFolder(skinFolder);
  // Only a failure here stops the run early; later failures let the remaining files still be
  // written.
  if (out.failed()) return 1;

  // Each picture at 1x and, for screens at 200 %, as NAME@2x.EXT drawn at two pixels per
  // point (the window takes the one that fits its screen).
  for (const int scale : {1, 2}) {
    auto name = [scale, &skinFolder](const QString& file) {
      if (scale == 1) return skinFolder + file;
      const int dot = file.lastIndexOf(QLatin1Char('.'));
      return skinFolder + file.left(dot) + QStringLiteral("@%1x").arg(scale) + file.mid(dot);
    };
    // Painted once per scale and shared by the six chrome images, so their backgrounds match
    // main.bmp at the same scale.
    const QImage face = skin::PaintWindowFace(scale);
    out.SaveImage(skin::PaintWindowSkin(scale), name("main.bmp"));
    out.SaveImage(skin::PaintTopLogo(kFontFamily, scale), name("toplogo.png"));
    out.SaveImage(skin::PaintLeftLogo(scale), name("leftlogo.png"));
    out.SaveImage(skin::PaintDownloadCard(scale), name("downloadyoutube.png"));
    out.SaveImage(skin::PaintConvertCard(scale), name("youtubeconvert.png"));

    const ButtonState chromeStates[] = {ButtonState::kNormal, ButtonState::kHover,
                                        ButtonState::kPressed};
    // Files 1 to 3 follow the order normal, hover, pressed; the chrome buttons have no disabled
    // image.
    for (int i = 0; i < 3; ++i) {
      const QString n = QString::number(i + 1);
      out.SaveImage(skin::PaintMinButton(face, chromeStates[i]), name("min_" + n + ".bmp"));
      out.SaveImage(skin::PaintCloseButton(face, chromeStates[i]), name("close_" + n + ".bmp"));
    }
    const ButtonState bottomStates[] = {ButtonState::kNormal, ButtonState::kHover,
                                        ButtonState::kPressed, ButtonState::kDisabled};
    for (int i = 0; i < 4; ++i) {
      out.SaveImage(skin::PaintBottomButton(bottomStates[i], scale),
                    name("bottom_" + QString::number(i + 1) + ".bmp"));
    }
  }

  QString icoError;
  // Sized in pixels with no scale; the 16-pixel image has no arrow.
  const QByteArray ico = skin::EncodeMultiSizeIco(
      {skin::PaintMark(16), skin::PaintMark(32), skin::PaintMark(48), skin::PaintMark(256)},
      &icoError);
  // An empty result is treated as failure, with the encoder's message, and no file is written.
  if (ico.isEmpty()) {
    out.Fail(QStringLiteral("icon.ico"), icoError);
  } else {
    out.SaveBytes(ico, QStringLiteral("icon.ico"));
  }

  // The chimes go to sounds/ under the root, outside the skin folder.
  out.SaveSound(skin::SynthesiseDoneChime(), QStringLiteral("sounds/done.wav"));
  out.SaveSound(skin::SynthesiseFailChime(), QStringLiteral("sounds/fail.wav"));
  return out.failed() ? 1 : 0;
}
