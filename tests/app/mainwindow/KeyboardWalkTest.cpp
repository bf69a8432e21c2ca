// The wizard by keyboard alone, on the real window offscreen: the pages reached and used
// with key presses only (Tab, the arrows, Space, Enter, Esc and the shortcuts), each page
// showing the focus on the control a person needs first, and each page's Tab chain
// reaching its controls once, the bottom bar after them, each drawn differently with the
// focus.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <filesystem>

#include "../../download/StandInService.h"
#include "EditionFixture.h"
#include "KeyboardAccess.h"
#include "MediaFiles.h"
#include "StepOneSupport.h"
#include "WidgetLookup.h"
#include "core/MainThread.h"
#include "download/DownloadPages.h"

namespace fs = std::filesystem;
using app::TFormMain;
using app::WizardPage;
using core::MessageAnswer;
using mwtest::child;
using mwtest::WidgetName;

namespace {

QWidget* Focus() { return QApplication::focusWidget(); }

void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* target = Focus();
  ASSERT_NE(target, nullptr) << "no control has the keyboard";
  QTest::keyClick(target, key, modifiers);
}

// Presses Tab (or Shift+Tab) until `reached` holds for the focused control; false after
// a round of the whole chain.
bool TabUntil(const std::function<bool(QWidget*)>& reached, bool backwards = false) {
  for (int i = 0; i < 80; ++i) {
    if (Focus() && reached(Focus())) return true;
    QTest::keyClick(Focus(), Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
  }
  return false;
}

bool Named(QWidget* w, const char* name) { return w && w->objectName() == name; }

// Types into the focused control one key event per character (beyond ASCII too).
void Type(const QString& text) {
  for (const QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(Focus(), &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(Focus(), &release);
  }
}

bool WaitForPage(TFormMain& w, WizardPage page, int seconds = 60) {
  return core::MainThread::WaitWhileServing(
      [&] {
        QApplication::processEvents();
        return w.CurrentPage() == page;
      },
      std::chrono::seconds(seconds));
}

std::vector<std::string> Names(const std::vector<QWidget*>& widgets) {
  std::vector<std::string> names;
  for (QWidget* w : widgets) names.push_back(WidgetName(w));
  std::sort(names.begin(), names.end());
  return names;
}

bool InBottomBar(TFormMain& w, QWidget* x) {
  return x->parentWidget() == &w && qobject_cast<QAbstractButton*>(x);
}

// From the control that has the keyboard, Tab goes round the page's controls and the
// bottom bar: each shown, enabled control once, each drawn differently with the focus, the
// window's buttons after the page's own controls; Shift+Tab goes the same way back.
void ExpectTabChainCoversThePage(TFormMain& w, const char* page) {
  SCOPED_TRACE(page);
  QWidget* start = Focus();
  ASSERT_NE(start, nullptr);
  const auto stops = mwtest::WalkTabChain();
  std::vector<QWidget*> reached;
  for (const auto& s : stops) reached.push_back(s.widget);
  EXPECT_EQ(Names(reached), Names(mwtest::TabReachableControls(&w)));
  std::vector<QWidget*> once = reached;
  std::sort(once.begin(), once.end());
  EXPECT_EQ(std::unique(once.begin(), once.end()), once.end()) << "a control reached twice";
  EXPECT_EQ(mwtest::StopsWithoutVisibleFocus(stops), std::vector<std::string>{});
  // The window's own buttons follow one another in their order after the page's controls:
  // counted from the first of them, the others come next and the page's controls last.
  std::vector<std::string> expectedBar;
  for (const char* name : {"ButtonHelp", "ButtonLog", "ButtonBack", "ButtonNext", "ButtonExit",
                           "ButtonMin", "ButtonClose"}) {
    auto* b = w.findChild<QWidget*>(name);
    if (b && b->isVisible() && b->isEnabled()) expectedBar.push_back(name);
  }
  ASSERT_FALSE(expectedBar.empty());
  const auto first = std::find_if(reached.begin(), reached.end(), [&](QWidget* x) {
    return WidgetName(x) == expectedBar.front();
  });
  ASSERT_NE(first, reached.end());
  std::vector<QWidget*> round(first, reached.end());
  round.insert(round.end(), reached.begin(), first);
  std::vector<std::string> bar;
  for (size_t i = 0; i < round.size() && InBottomBar(w, round[i]); ++i) {
    bar.push_back(WidgetName(round[i]));
  }
  EXPECT_EQ(bar, expectedBar);
  for (size_t i = bar.size(); i < round.size(); ++i) {
    EXPECT_FALSE(InBottomBar(w, round[i])) << WidgetName(round[i]) << " among the page's";
  }
  const auto back = mwtest::WalkTabChain(true);
  ASSERT_EQ(back.size(), stops.size());
  for (size_t i = 1; i < back.size(); ++i) {
    EXPECT_EQ(back[i].widget, stops[stops.size() - i].widget) << "Shift+Tab, stop " << i;
  }
  EXPECT_EQ(Focus(), start);
}

// Answers the open dialog by keys: the names typed into its name box (which has the
// keyboard when it opens), Enter to open them.
void WhenOpenDialogShows(const fs::path& folder, const QString& names) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, folder, names] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    poll->stop();
    poll->deleteLater();
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    QPushButton* open =
        dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open);
    dialog->setDirectory(QString::fromStdString(folder.string()));
    if (!QTest::qWaitFor([&] { return Focus() == edit; }, 5000)) {
      ADD_FAILURE() << "the name box does not have the keyboard";
      dialog->reject();
      return;
    }
    Type(names);
    if (!QTest::qWaitFor([&] { return open->isEnabled(); }, 5000)) {
      ADD_FAILURE() << "the dialog does not know the typed names";
      dialog->reject();
      return;
    }
    if (edit->completer() && edit->completer()->popup()->isVisible()) {
      QTest::keyClick(edit->completer()->popup(), Qt::Key_Escape);
    }
    QTest::keyClick(edit, Qt::Key_Return);
    if (dialog->isVisible()) {
      ADD_FAILURE() << "Enter did not open the files";
      dialog->reject();
    }
  });
  poll->start(20);
}

struct KeyboardEdition {
  explicit KeyboardEdition(const std::function<void(mwtest::Edition&)>& brand = {}) {
    core::MainThread::SetCurrentAsMain();
    mwtest::LoadCodecs();
    if (brand) {
      brand(edition);
      edition.WriteBranding();
    }
    window = edition.Open();
    window->show();
    window->activateWindow();
  }
  testsupport::ScriptedMessages messages;
  mwtest::Edition edition;
  std::unique_ptr<TFormMain> window;
};

}  // namespace

// Mode page to a finished conversion of two files and back, with keys only; the pages on
// the way show their Tab chains.
TEST(KeyboardWalk, FromTheModePageToAFinishedConversionOfTwoFiles) {
  KeyboardEdition e;
  TFormMain& w = *e.window;
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  testsupport::TempDir dir;
  const fs::path in = dir.path() / "in";
  fs::create_directories(in);
  fs::copy_file(testsupport::Media("audio.mp3"), in / "第一 song.mp3");
  fs::copy_file(testsupport::Media("av.mp4"), in / "clip.mp4");

  // The mode page starts on downloading; the arrow moves the choice, Space keeps it.
  ASSERT_EQ(w.CurrentPage(), WizardPage::Mode);
  EXPECT_TRUE(Named(Focus(), "RadioButtonDownloadVideo")) << WidgetName(Focus());
  ExpectTabChainCoversThePage(w, "mode");
  Press(Qt::Key_Right);
  EXPECT_TRUE(Named(Focus(), "RadioButtonConvertVideo"));
  EXPECT_TRUE(child<QRadioButton>(&w, "RadioButtonConvertVideo")->isChecked());
  Press(Qt::Key_Space);
  EXPECT_TRUE(child<QRadioButton>(&w, "RadioButtonConvertVideo")->isChecked());
  Press(Qt::Key_Return);
  ASSERT_EQ(w.CurrentPage(), WizardPage::Step1);

  // Step 1: the file list has the keyboard; Ctrl+O opens the dialog, two names typed.
  EXPECT_TRUE(Named(Focus(), "FileGrid")) << WidgetName(Focus());
  WhenOpenDialogShows(in, "\"第一 song.mp3\" \"clip.mp4\"");
  Press(Qt::Key_O, Qt::ControlModifier);
  ASSERT_TRUE(mwtest::WaitFor(
      [&] { return !w.TaskPage().AddingFiles() && w.TaskPage().TaskCount() == 2; }));
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Named(Focus(), "FileGrid"); }, 5000))
      << "the list has the keyboard back: " << WidgetName(Focus());
  Press(Qt::Key_Down);  // a row chosen by the arrow enables the row buttons
  ExpectTabChainCoversThePage(w, "step 1");
  Press(Qt::Key_Return);
  ASSERT_EQ(w.CurrentPage(), WizardPage::Step2);

  // Step 2: the current format has the keyboard. Shift+Tab back to the class tabs, the
  // arrow to the audio class, Tab into its formats (at the current one), the arrow to WAV;
  // the folder box by Shift+Tab, its text replaced; Enter converts.
  ASSERT_TRUE(Named(Focus(), "ButtonFormatMP4")) << WidgetName(Focus());
  EXPECT_TRUE(qobject_cast<QAbstractButton*>(Focus())->isChecked());
  ExpectTabChainCoversThePage(w, "step 2");
  ASSERT_TRUE(TabUntil([](QWidget* f) { return Named(f, "ButtonToFormatVideo"); }, true));
  Press(Qt::Key_Right);
  ASSERT_TRUE(Named(Focus(), "ButtonToFormatDevice")) << WidgetName(Focus());
  EXPECT_EQ(w.Settings().OutputFormatClass, 1);
  Press(Qt::Key_Right);
  ASSERT_TRUE(Named(Focus(), "ButtonToFormatAudio")) << WidgetName(Focus());
  EXPECT_EQ(w.Settings().OutputFormatClass, 2);
  EXPECT_TRUE(child<QAbstractButton>(&w, "ButtonToFormatAudio")->isChecked());
  EXPECT_FALSE(child<QAbstractButton>(&w, "ButtonToFormatVideo")->isChecked());
  ASSERT_TRUE(TabUntil([](QWidget* f) { return Named(f, "ButtonFormatMP3"); }));
  Press(Qt::Key_Left);
  ASSERT_TRUE(Named(Focus(), "ButtonFormatWAV")) << WidgetName(Focus());
  EXPECT_EQ(w.Settings().OutputAudioFormat, 0);
  EXPECT_TRUE(child<QAbstractButton>(&w, "ButtonFormatWAV")->isChecked());
  EXPECT_FALSE(child<QAbstractButton>(&w, "ButtonFormatMP3")->isChecked());
  ExpectTabChainCoversThePage(w, "step 2, audio");
  ASSERT_TRUE(TabUntil([](QWidget* f) { return Named(f, "EditOutputDir"); }, true));
  Press(Qt::Key_A, Qt::ControlModifier);
  Type(QString::fromStdString((dir.path() / "out").string()));
  Press(Qt::Key_Return);
  ASSERT_EQ(w.CurrentPage(), WizardPage::Step3);
  EXPECT_TRUE(Named(Focus(), "ListViewConverting")) << WidgetName(Focus());

  // Step 4: the summary's forward button has the keyboard; Enter finishes.
  ASSERT_TRUE(WaitForPage(w, WizardPage::Step4));
  EXPECT_TRUE(Named(Focus(), "ButtonNext")) << WidgetName(Focus());
  EXPECT_EQ(mwtest::text(&w, "LabelFinishSuccessed"), "2");
  EXPECT_EQ(mwtest::text(&w, "ButtonNext"), "完成");
  std::vector<std::string> outputs;
  for (const auto& f : fs::directory_iterator(dir.path() / "out")) {
    outputs.push_back(f.path().stem().string());
  }
  std::sort(outputs.begin(), outputs.end());
  EXPECT_EQ(outputs, (std::vector<std::string>{"clip", "第一 song"}));
  EXPECT_TRUE(fs::exists(dir.path() / "out" / "clip.wav"));
  ExpectTabChainCoversThePage(w, "step 4");
  // The folder link opens by Enter and by Space; then Enter on the forward button finishes.
  mwtest::LinkRecorder links;
  ASSERT_TRUE(TabUntil([](QWidget* f) { return Named(f, "LabelOpenFolder"); }));
  Press(Qt::Key_Return);
  Press(Qt::Key_Space);
  ASSERT_EQ(links.links.size(), 2u);
  const std::string opened =
      QUrl(QString::fromStdString(links.links[0])).toLocalFile().toStdString();
  EXPECT_TRUE(fs::exists(opened) && fs::equivalent(opened, dir.path() / "out")) << opened;
  ASSERT_TRUE(TabUntil([](QWidget* f) { return Named(f, "ButtonNext"); }));
  Press(Qt::Key_Return);
  ASSERT_EQ(w.CurrentPage(), WizardPage::Mode);
  EXPECT_EQ(w.TaskPage().TaskCount(), 0);
  EXPECT_TRUE(Named(Focus(), "RadioButtonConvertVideo")) << "the choice made before";
}

// Esc on a running conversion asks before it cancels: No lets the run go on, Yes stops it
// and the run ends on its summary.
TEST(KeyboardWalk, EscOnTheRunAsksAndOnlyYesCancels) {
  KeyboardEdition e;
  TFormMain& w = *e.window;
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  testsupport::TempDir out;
  const std::string clip = testsupport::MediaFile(
      "long-30s.avi", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=30", "-f",
                       "lavfi", "-i", "sine=frequency=500:duration=30", "-c:v", "mpeg4", "-q:v",
                       "5", "-c:a", "mp2", "-shortest"});
  w.OpenFiles({clip});
  ASSERT_TRUE(mwtest::WaitFor(
      [&] { return !w.TaskPage().AddingFiles() && w.TaskPage().TaskCount() == 1; }));
  Press(Qt::Key_Return);
  ASSERT_EQ(w.CurrentPage(), WizardPage::Step2);
  Press(Qt::Key_A, Qt::ControlModifier);
  Type(QString::fromStdString(out.str()));
  Press(Qt::Key_Return);
  ASSERT_EQ(w.CurrentPage(), WizardPage::Step3);
  auto* progress = child<QProgressBar>(&w, "ProgressBar");
  ASSERT_TRUE(mwtest::WaitFor([&] { return progress->value() > 0; }));
  ExpectTabChainCoversThePage(w, "step 3");
  // The running bar tells a screen reader where the run stands.
  QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(progress);
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(bar->valueInterface(), nullptr);
  EXPECT_GT(bar->valueInterface()->currentValue().toInt(), 0);
  EXPECT_LE(bar->valueInterface()->currentValue().toInt(), progress->value());

  e.messages.answer(MessageAnswer::No);
  Press(Qt::Key_Escape);
  ASSERT_EQ(e.messages.shown.size(), 1u);
  EXPECT_EQ(e.messages.shown[0].text, "你真的要取消转换？");
  EXPECT_EQ(w.CurrentPage(), WizardPage::Step3);
  const int before = progress->value();
  ASSERT_TRUE(mwtest::WaitFor([&] { return progress->value() > before; }))
      << "the run goes on after No";

  e.messages.answer(MessageAnswer::Yes);
  Press(Qt::Key_Escape);
  ASSERT_EQ(e.messages.shown.size(), 2u);
  EXPECT_EQ(e.messages.shown[1].text, "你真的要取消转换？");
  ASSERT_TRUE(WaitForPage(w, WizardPage::Step4, 30));
  EXPECT_TRUE(Named(Focus(), "ButtonNext")) << WidgetName(Focus());
}

// The download branch by keys: Enter on the mode page, Ctrl+V into the address list, the
// folder box reached by Tab, Enter to download, the run's page and its summary, Enter to
// finish; each page's Tab chain on the way.
TEST(KeyboardWalk, FromTheModePageThroughTheDownloadSteps) {
  core::MainThread::SetCurrentAsMain();
  standin::Service s;
  standin::Video video("1", "Clip one", {{18, standin::Clip("clip.mp4")}});
  video.stallBeforeBodyMs = 1500;  // long enough to walk step 6
  s.Add(video);
  KeyboardEdition e([&](mwtest::Edition& edition) { edition.Set("ServiceDomain", s.Domain()); });
  TFormMain& w = *e.window;
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  testsupport::TempDir out;

  ASSERT_EQ(w.CurrentPage(), WizardPage::Mode);
  Press(Qt::Key_Return);
  ASSERT_EQ(w.CurrentPage(), WizardPage::Step5);
  EXPECT_TRUE(Named(Focus(), "ListViewInputURL")) << WidgetName(Focus());
  QApplication::clipboard()->setText(QString::fromStdString(s.WatchUrl("1")));
  Press(Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(w.DownloadPagesOf()->AddressCount(), 1);
  ExpectTabChainCoversThePage(w, "step 5");
  ASSERT_TRUE(TabUntil([](QWidget* f) { return Named(f, "EditURLOutput"); }));
  Press(Qt::Key_A, Qt::ControlModifier);
  Type(QString::fromStdString(out.str()));
  Press(Qt::Key_Return);
  ASSERT_EQ(w.CurrentPage(), WizardPage::Step6);
  EXPECT_TRUE(Named(Focus(), "ListViewURLDownload")) << WidgetName(Focus());
  ExpectTabChainCoversThePage(w, "step 6");
  ASSERT_TRUE(WaitForPage(w, WizardPage::Step7));
  EXPECT_TRUE(Named(Focus(), "ButtonNext")) << WidgetName(Focus());
  EXPECT_EQ(mwtest::text(&w, "LabelURLSucedded"), "1");
  ExpectTabChainCoversThePage(w, "step 7");
  Press(Qt::Key_Return);
  EXPECT_EQ(w.CurrentPage(), WizardPage::Mode);
}
