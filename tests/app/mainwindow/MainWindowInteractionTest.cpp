// Clicking the main window: chrome, help menu, about dialog, wizard buttons.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <fstream>

#include "EditionFixture.h"
#include "MediaFiles.h"
#include "StepOneSupport.h"
#include "WidgetLookup.h"
#include "appcore/IniFile.h"
#include "app/mainwindow/ModePage.h"
#include "convert/ConversionPages.h"
#include "convert/FormatPicker.h"
#include "convert/TaskPage.h"
#include "download/DownloadPages.h"
#include "script/CustomScript.h"

namespace fs = std::filesystem;
using app::TFormMain;
using app::WizardPage;
using core::MessageAnswer;
using mwtest::Edition;
using mwtest::child;
using mwtest::click;

namespace {

// Shortcuts reach only the active window.
void activate(QWidget* w) {
  // The window is shown first, because a hidden window cannot become active; qWaitForWindowActive
  // then waits until the platform reports it active, so a key click that follows reaches it.
  w->show();
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
}

// Returns the text of the button found under that object name, as a std::string, so it can be
// compared with string literals.
std::string caption(QWidget* w, const char* name) {
  return child<QAbstractButton>(w, name)->text().toStdString();
}

}  // namespace

// Runs once per skin. Skin "2" shifts the menu 5 pixels to the right, and skin "0" does not shift
// it.
TEST(MainWindowChrome, HelpMenuPopsUpUnderTheHelpButtonAndOpensTheLinks) {
  for (const char* skin : {"0", "2"}) {
    SCOPED_TRACE(skin);
    testsupport::ScriptedMessages messages;
    mwtest::LinkRecorder links;
    Edition edition;
    edition.Set("Skin", skin);
    edition.WriteBranding();
    auto w = edition.Open();
    w->show();
    // The window is moved after show, so the position read below is where it really stands when
    // the menu is placed.
    w->move(100, 50);
    click(w.get(), "ButtonHelp");
    QMenu* menu = w->HelpMenu();
    ASSERT_TRUE(menu->isVisible());
    QWidget* help = child(w.get(), "ButtonHelp");
    const int tag = std::string(skin) == "2" ? 5 : 0;
    // The menu's corner is the button's lower left corner, taken in screen terms from the window
    // position plus the button position. For example, a button at (20, 10) with height 30, in a
    // window at (100, 50) under skin "2", gives (20+100+5, 10+50+30) = (125, 90).
    EXPECT_EQ(w->HelpMenuPosition(),
              QPoint(help->x() + w->x() + tag, help->y() + w->y() + help->height()));
    EXPECT_EQ(menu->pos(), w->HelpMenuPosition());
    // Each separator is recorded as "-", so the check covers the grouping of the actions as well
    // as their order.
    std::vector<std::string> entries;
    for (QAction* a : menu->actions()) {
      entries.push_back(a->isSeparator() ? "-" : a->objectName().toStdString());
    }
    EXPECT_EQ(entries, (std::vector<std::string>{
                           "ActionHelpContent", "ActionHowTosTutorialVideos", "-", "ActionHomePage",
                           "ActionMoreFreeTools", "-", "ActionCheckforUpdates",
                           "ActionContactTechnicalSupport", "-", "ActionAbout"}));
    // The menu is hidden before its actions are triggered, so that it does not stay open over the
    // window.
    menu->hide();
    // About is left out: triggering it opens a dialog that, as the next test shows, does not
    // return until its OK is clicked. Every other action should record its link, in menu order.
    for (QAction* a : menu->actions()) {
      if (!a->isSeparator() && a->objectName() != "ActionAbout") a->trigger();
    }
    EXPECT_EQ(links.links, (std::vector<std::string>{
                               "https://help.invalid/content", "https://help.invalid/videos",
                               "https://help.invalid/home", "https://help.invalid/tools",
                               "https://help.invalid/updates", "https://help.invalid/support"}));
    // F1 is the help content's key.
    activate(w.get());
    // Only the active window receives shortcuts, which is why activate comes first. F1 should
    // record the help content link once more, as the last entry.
    QTest::keyClick(w.get(), Qt::Key_F1);
    EXPECT_EQ(links.links.back(), "https://help.invalid/content");
  }
}

TEST(MainWindowChrome, AboutDialogShowsTheEditionAndOpensItsLinks) {
  // Skin "3" hides the dialog's left image, and skin "0" shows it.
  for (const char* skin : {"0", "3"}) {
    SCOPED_TRACE(skin);
    testsupport::ScriptedMessages messages;
    mwtest::LinkRecorder links;
    Edition edition;
    edition.Set("Skin", skin);
    edition.WriteBranding();
    auto w = edition.Open();
    w->show();
    bool checked = false;
    // The zero-delay timer fires only inside the dialog's own event loop, because trigger below
    // does not return until the dialog closes. The checks therefore see the dialog while it is
    // open. An ASSERT failure here leaves only this lambda, so checked stays false and the test
    // fails.
    QTimer::singleShot(0, [&] {
      auto* about = w->findChild<QDialog*>("FormAbout");
      ASSERT_NE(about, nullptr);
      EXPECT_TRUE(about->isVisible());
      EXPECT_EQ(child<QLabel>(about, "LabelAboutTitle")->text().toStdString(), "Wizconv Test");
      EXPECT_EQ(child<QLabel>(about, "LabelAboutVersion")->text().toStdString(), "Version: 9.8.7");
      EXPECT_EQ(child<QLabel>(about, "LabelAboutCopyright")->text().toStdString(), "(c) test");
      EXPECT_EQ(child<QLabel>(about, "LabelHomePage")->text().toStdString(),
                "https://help.invalid/home");
      EXPECT_EQ(child(about, "ImageLeft")->isVisible(), std::string(skin) != "3");
      // A tolerance of one pixel allows for the whole-pixel rounding of centring.
      EXPECT_NEAR(about->geometry().center().x(), w->geometry().center().x(), 1);
      click(about, "LabelHomePage");
      click(about, "LabelSupport");
      click(about, "ButtonCheckForUpdates");
      // OK closes the dialog, which lets the trigger call below return.
      click(about, "ButtonOK");
      checked = true;
    });
    w->findChild<QAction*>("ActionAbout")->trigger();
    // Proves that the timer callback ran to its end while the dialog was up.
    EXPECT_TRUE(checked);
    // The links come in click order: home page, support, updates.
    EXPECT_EQ(links.links,
              (std::vector<std::string>{"https://help.invalid/home", "https://help.invalid/support",
                                        "https://help.invalid/updates"}));
  }
}

TEST(MainWindowChrome, LogosDragTheWindowAndTheButtonsMinimiseAndClose) {
  testsupport::ScriptedMessages messages;
  Edition edition;
  auto w = edition.Open();
  w->show();
  w->move(100, 100);
  for (const char* logo : {"ImageTopLogo", "ImageLeftLogo"}) {
    const QPoint start = w->pos();
    QWidget* image = child(w.get(), logo);
    // The mouse is pressed at (10, 10) on the logo, moved to (40, 30) with the left button held,
    // and released there.
    QTest::mousePress(image, Qt::LeftButton, {}, QPoint(10, 10));
    // The move event is built by hand so that its buttons argument carries the held left button,
    // and its global position comes from the logo's own mapping.
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 30), image->mapToGlobal(QPointF(40, 30)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(image, &move);
    QTest::mouseRelease(image, Qt::LeftButton, {}, QPoint(40, 30));
    // The window follows the pointer's travel of (30, 20). From (100, 100) it moves to (130, 120).
    EXPECT_EQ(w->pos(), start + QPoint(30, 20)) << logo;
  }
  click(w.get(), "ButtonMin");
  EXPECT_TRUE(w->isMinimized());
  // The window is restored before Close, so that the close acts on a normal window.
  w->showNormal();
  click(w.get(), "ButtonClose");
  EXPECT_FALSE(w->isVisible()) << "the close button closes without asking";
  EXPECT_TRUE(messages.shown.empty());
}

// On the first page Alt+F4 asks the exit question. Answered No, the window stays open.
TEST(MainWindowWizard, AltF4RunsTheExitActionOfThePage) {
  testsupport::ScriptedMessages messages;
  Edition edition;
  auto w = edition.Open();
  activate(w.get());
  messages.answer(MessageAnswer::No);
  QTest::keyClick(w.get(), Qt::Key_F4, Qt::AltModifier);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "你确定要退出？");
  EXPECT_TRUE(w->isVisible());
  // A close from outside asks the same way.
  messages.answer(MessageAnswer::No);
  // close returns false because the window refused the close event after the second No.
  EXPECT_FALSE(w->close());
  EXPECT_EQ(messages.shown.size(), 2u);
  EXPECT_TRUE(w->isVisible());
  // Answered Yes, the same close goes through.
  messages.answer(MessageAnswer::Yes);
  w->close();
  EXPECT_FALSE(w->isVisible());
}

// What the title line and the wizard buttons read on each page, as its page object gives
// them, in the editions with and without downloads and joining.
TEST(MainWindowWizard, EveryPageObjectGivesItsCaptions) {
  // Four editions: with and without downloads, each with and without joining.
  for (bool download : {false, true}) {
    for (bool merge : {false, true}) {
      SCOPED_TRACE(std::string(download ? "download " : "") + (merge ? "merge" : ""));
      testsupport::ScriptedMessages messages;
      Edition edition;
      edition.Set("Download", download ? "True" : "False");
      edition.Set("Merge", merge ? "True" : "False");
      edition.WriteBranding();
      auto w = edition.Open();
      ASSERT_TRUE(w->StartupError().empty()) << w->StartupError();
      // Listed in page order, so each entry's index matches want and the page count bounds both
      // arrays.
      const app::WizardStep* steps[] = {
          &w->Mode(),
          &w->TaskPage(),
          w->FormatPicker(),
          &w->ConversionPages()->RunStep(),
          &w->ConversionPages()->SummaryStep(),
          &w->DownloadPagesOf()->AddressStep(),
          &w->DownloadPagesOf()->RunStep(),
          &w->DownloadPagesOf()->SummaryStep(),
      };
      // Each row holds title, Next caption, Next enabled, Back enabled and Exit caption. Step 1
      // allows Back and reads Cancel only in the download edition. Step 2's Next reads the join
      // caption only when joining is on.
      const app::PageCaptions want[] = {
          {"欢迎到Wizconv Test！你想做什么？", "下步", true, false, "退出"},
          {"选择要转换的文件。使用“上移”和“下移”更改顺序。", "下步", true, download,
           download ? "取消" : "退出"},
          {"选择输出模式并指定输出文件路径。", merge ? "现在加入" : "转换", true, true, "取消"},
          {"转换信息。", "下步", false, false, "取消"},
          {"转换完成。", "完成", true, false, "退出"},
          {"从您的浏览器地址栏复制一个YouTube链接，粘贴到此处", "下载", true, true, "取消"},
          {"下载信息。", "下步", false, false, "取消"},
          {"下载完成。", "完成", true, false, "退出"},
      };
      for (int i = 0; i < app::kWizardPageCount; ++i) {
        const app::PageCaptions got = steps[i]->Captions();
        EXPECT_EQ(got.title, want[i].title) << i;
        EXPECT_EQ(got.next, want[i].next) << i;
        EXPECT_EQ(got.nextEnabled, want[i].nextEnabled) << i;
        EXPECT_EQ(got.backEnabled, want[i].backEnabled) << i;
        EXPECT_EQ(got.exit, want[i].exit) << i;
      }
      // The start page shows its own in the frame.
      EXPECT_EQ(child<QLabel>(w.get(), "LabelTitle")->text().toStdString(), want[download ? 0 : 1].title);
      EXPECT_EQ(caption(w.get(), "ButtonExit"), want[download ? 0 : 1].exit);
    }
  }
}

// The default edition opens on the mode page with the download choice checked.
TEST(MainWindowWizard, ModePageLeadsToStepOneAndBack) {
  testsupport::ScriptedMessages messages;
  Edition edition;
  auto w = edition.Open();
  w->show();
  ASSERT_EQ(w->CurrentPage(), WizardPage::Mode);
  EXPECT_EQ(child<QLabel>(w.get(), "LabelTitle")->text().toStdString(),
            "欢迎到Wizconv Test！你想做什么？");
  EXPECT_TRUE(child<QRadioButton>(w.get(), "RadioButtonDownloadVideo")->isChecked());
  // Clicking the image, not the radio button itself, should check the convert choice.
  QTest::mouseClick(child(w.get(), "ImageConvertVideo"), Qt::LeftButton);
  EXPECT_TRUE(child<QRadioButton>(w.get(), "RadioButtonConvertVideo")->isChecked());
  click(w.get(), "ButtonNext");
  ASSERT_EQ(w->CurrentPage(), WizardPage::Step1);
  EXPECT_EQ(caption(w.get(), "ButtonNext"), "下步");
  EXPECT_EQ(caption(w.get(), "ButtonExit"), "取消");
  EXPECT_TRUE(child(w.get(), "ButtonBack")->isEnabled());

  // Next without files asks for files and stays.
  click(w.get(), "ButtonNext");
  // Next with no files shows one information message and leaves the page as it was.
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].kind, core::MessageKind::Information);
  EXPECT_EQ(messages.shown[0].text, "请添加你要转换的视频文件");
  EXPECT_EQ(w->CurrentPage(), WizardPage::Step1);

  // Back asks; No stays, Yes returns to the mode page with an empty grid.
  mwtest::AddAndWait(*w, {testsupport::Media("av.mp4"), testsupport::Media("audio.mp3")});
  ASSERT_EQ(w->TaskPage().TaskCount(), 2);
  messages.answer(MessageAnswer::No);
  // With files added, Back asks first. No keeps both the page and the files.
  click(w.get(), "ButtonBack");
  EXPECT_EQ(messages.shown.back().text, "您确定要取消并返回？");
  EXPECT_EQ(w->CurrentPage(), WizardPage::Step1);
  messages.answer(MessageAnswer::Yes);
  // Yes goes back and empties the file list.
  click(w.get(), "ButtonBack");
  EXPECT_EQ(w->CurrentPage(), WizardPage::Mode);
  EXPECT_EQ(w->TaskPage().TaskCount(), 0);

  // Exit on step 1 asks to cancel and also returns.
  QTest::mouseClick(child(w.get(), "ImageConvertVideo"), Qt::LeftButton);
  click(w.get(), "ButtonNext");
  mwtest::AddAndWait(*w, {testsupport::Media("av.mp4")});
  messages.answer(MessageAnswer::Yes);
  // On step 1 Exit asks to cancel, not to quit: the window stays open and returns to the mode
  // page.
  click(w.get(), "ButtonExit");
  EXPECT_EQ(messages.shown.back().text, "您确定要取消？");
  EXPECT_EQ(w->CurrentPage(), WizardPage::Mode);
  EXPECT_EQ(w->TaskPage().TaskCount(), 0);
  EXPECT_TRUE(w->isVisible());
}

TEST(MainWindowWizard, StepTwoShowsTheStoredChoiceAndChecksTheFolder) {
  for (const char* merge : {"False", "True"}) {
    SCOPED_TRACE(merge);
    testsupport::ScriptedMessages messages;
    Edition edition;
    edition.Set("Download", "False");
    edition.Set("Merge", merge);
    edition.WriteBranding();
    auto w = edition.Open();
    w->show();
    mwtest::AddAndWait(*w, {testsupport::Media("av.mp4")});
    click(w.get(), "ButtonNext");
    ASSERT_EQ(w->CurrentPage(), WizardPage::Step2);
    EXPECT_EQ(caption(w.get(), "ButtonNext"), std::string(merge) == "True" ? "现在加入" : "转换");
    auto* edit = child<QLineEdit>(w.get(), "EditOutputDir");
    // The folder box starts on the edition's documents folder.
    EXPECT_EQ(edit->text().toStdString(), edition.documents());

    // A folder below a file cannot be created: the message, the page stays, the text is kept.
    const fs::path blocker = edition.root() / "blocker";
    // A plain file named blocker makes any folder below it impossible to create.
    std::ofstream(blocker) << "x";
    edit->setText(QString::fromStdString((blocker / "out").string()));
    click(w.get(), "ButtonNext");
    EXPECT_EQ(messages.shown.back().text, "无法创建目录！请检查输出文件夹格式是否正确！");
    EXPECT_EQ(w->CurrentPage(), WizardPage::Step2);
    // The typed folder is stored with a trailing slash even though it was refused.
    EXPECT_EQ(w->Settings().OutputFileDir, (blocker / "out").string() + "/");

    // A folder that takes no file (not even the superuser's) is refused the same way.
    edit->setText("/proc/self");
    click(w.get(), "ButtonNext");
    EXPECT_EQ(messages.shown.back().text, "无法创建目录！请检查输出文件夹格式是否正确！");
    EXPECT_EQ(w->CurrentPage(), WizardPage::Step2);
    // Typing the refused path again is still refused: the stored value does not stand in for a
    // check.
    edit->setText(QString::fromStdString((blocker / "out").string()));
    click(w.get(), "ButtonNext");
    EXPECT_EQ(w->CurrentPage(), WizardPage::Step2);

    // Back and Next again show the stored choice, not what was typed.
    edit->setText("/somewhere/else");
    // Back throws away the typed text. Coming back shows the last stored folder, with its trailing
    // slash.
    click(w.get(), "ButtonBack");
    EXPECT_EQ(w->CurrentPage(), WizardPage::Step1);
    click(w.get(), "ButtonNext");
    EXPECT_EQ(edit->text().toStdString(), (blocker / "out").string() + "/");

    // An empty folder box is no folder.
    const size_t before = messages.shown.size();
    // An empty box gives exactly one message and no page change.
    edit->clear();
    click(w.get(), "ButtonNext");
    ASSERT_EQ(messages.shown.size(), before + 1);
    EXPECT_EQ(w->CurrentPage(), WizardPage::Step2);

    // A folder that can be made (all levels at once) leads to step 3.
    const fs::path out = edition.root() / "a" / "b" / "c";
    edit->setText(QString::fromStdString(out.string()));
    click(w.get(), "ButtonNext");
    EXPECT_TRUE(fs::is_directory(out));
    EXPECT_EQ(w->CurrentPage(), WizardPage::Step3);
    EXPECT_FALSE(child(w.get(), "ButtonNext")->isEnabled());
  }
}

TEST(MainWindowWizard, ClosingWithAnUnwritableSettingsFolderReportsAndStillCloses) {
  testsupport::ScriptedMessages messages;
  Edition edition;
  std::vector<std::string> log;
  app::MainWindowEnvironment env;
  env.appendLog = [&](const std::string& line) { log.push_back(line); };
  auto w = edition.Open(env);
  w->show();
  const fs::path folder = w->SettingsFolder();
  // The settings folder is removed and a plain file is put at the path written below, so the save
  // on closing has to fail.
  fs::remove_all(folder);
  std::ofstream(fs::path(w->SettingsFolder()).parent_path() / "Wizconv Test")
      << "a file in the way";
  click(w.get(), "ButtonClose");
  EXPECT_FALSE(w->isVisible());
  // Said once, in the log: no message box holds up a closing that a signal may have asked.
  EXPECT_TRUE(messages.shown.empty());
  // The failure is logged exactly once, and the window closes anyway.
  EXPECT_EQ(std::count(log.begin(), log.end(), "Unable to write to " + w->SettingsFilePath()), 1);
}

TEST(MainWindowWizard, FormatClicksChangeTheSettingsAtOnce) {
  testsupport::ScriptedMessages messages;
  Edition edition;
  edition.Set("Download", "False");
  edition.WriteBranding();
  auto w = edition.Open();
  w->show();
  mwtest::AddAndWait(*w, {testsupport::Media("av.mp4")});
  click(w.get(), "ButtonNext");
  click(w.get(), "ButtonToFormatAudio");
  // Each click writes the settings at once: audio class 2 and format 6 for FLAC, before any Next.
  click(w.get(), "ButtonFormatFLAC");
  EXPECT_EQ(w->Settings().OutputFormatClass, 2);
  EXPECT_EQ(w->Settings().OutputAudioFormat, 6);
  EXPECT_TRUE(child<QAbstractButton>(w.get(), "ButtonFormatFLAC")->isChecked()) << "the current choice";
  messages.answer(MessageAnswer::Yes);
  click(w.get(), "ButtonExit");
  EXPECT_EQ(messages.shown.back().text, "您确定要取消？");
  // Cancelling step 2 goes back to step 1 but keeps the format just chosen.
  EXPECT_EQ(w->CurrentPage(), WizardPage::Step1);
  EXPECT_EQ(w->Settings().OutputAudioFormat, 6) << "kept after cancelling step 2";
}

TEST(MainWindowScripts, TheScriptHostReachesTheFormAndReportsErrorsWithTheirLine) {
  testsupport::ScriptedMessages messages;
  Edition edition;
  auto w = edition.Open();
  ASSERT_NE(w->ScriptHost(), nullptr);
  std::vector<std::string> texts;
  // The text sink is set before Execute, so it catches every Echo and Alert call in order.
  w->OnScriptText = [&](const QString& t) { texts.push_back(t.toStdString()); };
  w->ScriptHost()->Lines =
      QStringList{"Host.Echo(Form.LabelTitle.text);", "Host.Alert('<18>[x]');", "nothing.here();"};
  w->ScriptHost()->Execute();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "欢迎到Wizconv Test！你想做什么？");
  EXPECT_EQ(texts[1], "<18>[x]");
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text.rfind("错误：行号 3, ", 0), 0u) << messages.shown[0].text;
}
