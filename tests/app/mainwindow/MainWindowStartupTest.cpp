// The main window's start-up over real edition folders: branding, skin, settings,
// codec libraries and the first page.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QBitmap>
#include <QGuiApplication>
#include <QLabel>
#include <QRegion>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <fstream>

#include "EditionFixture.h"
#include "SettingsKeys.h"
#include "appcore/IniFile.h"
#include "app/mainwindow/ImageButton.h"
#include "app/mainwindow/ProgramEntry.h"
#include "log/FFLogger.h"

namespace fs = std::filesystem;
using app::TFormMain;
using app::WizardPage;
using mwtest::Edition;

namespace {

// Looks up a named descendant of the window. A missing name is recorded as a non-fatal failure
// tagged with that name, but the null pointer is still returned, so the caller dereferences it at
// its own risk.
QWidget* child(QWidget* w, const char* name) {
  QWidget* c = w->findChild<QWidget*>(name);
  EXPECT_NE(c, nullptr) << name;
  return c;
}

// Position of the named child relative to its parent, which is what the skin layouts below are
// compared against.
QPoint pos(QWidget* w, const char* name) { return child(w, name)->pos(); }

// Key names of the System section of a saved settings file, in the order the file holds them, so a
// test can check the order the window writes them in.
std::vector<std::string> SystemKeys(const std::string& path) {
  return app::IniFile::Load(path).Keys("System");
}

}  // namespace

// Each case writes its own Download value to the branding. Only the exact "True" opens the Mode
// page; "False" and lowercase "true" both open Step1, so the match is case-sensitive. The title,
// the finish labels built from the title and the version label must be the same in every case.
TEST(MainWindowStartup, BrandingGivesTitleLabelsAndFirstPage) {
  struct Case {
    const char* download;
    WizardPage page;
    bool backEnabled;
    const char* exit;
  };
  for (const Case& c : {Case{"True", WizardPage::Mode, false, "退出"},
                        Case{"False", WizardPage::Step1, false, "退出"},
                        Case{"true", WizardPage::Step1, false, "退出"}}) {
    // Tags any failure in this iteration with the Download value, so the three cases can be told
    // apart.
    SCOPED_TRACE(c.download);
    // Made before the window, so every message box raised during start-up is captured in shown
    // rather than displayed; an empty list means start-up was silent.
    testsupport::ScriptedMessages messages;
    // Rebuilt on each iteration, so values passed to Set in an earlier case are not carried into
    // this one.
    Edition edition;
    edition.Set("Download", c.download);
    // Every test here writes the branding after all its Set calls and before Open.
    edition.WriteBranding();
    auto w = edition.Open();
    // An empty StartupError means start-up ran to its end; the error tests further down show the
    // non-empty form.
    EXPECT_EQ(w->StartupError(), "");
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(w->windowTitle().toStdString(), "Wizconv Test");
    EXPECT_EQ(w->CurrentPage(), c.page);
    // The tab bar is hidden only after a completed start-up; the library test below shows it stays
    // visible when start-up stops early.
    EXPECT_FALSE(w->findChild<QTabWidget*>("PageControlMain")->tabBar()->isVisible());
    EXPECT_EQ(w->findChild<QAction*>("ActionBack")->isEnabled(), c.backEnabled);
    EXPECT_EQ(w->findChild<QAction*>("ActionExit")->text().toStdString(), c.exit);
    EXPECT_EQ(w->findChild<QLabel*>("LabelFinishTitle1")->text().toStdString(),
              "Wizconv Test 已完成转换。");
    EXPECT_EQ(w->findChild<QLabel*>("LabelFinishedDownloading2")->text().toStdString(),
              "要转换其它文件，点击“完成”。点击“退出”，退出Wizconv Test。");
    // The version number comes from the fixture's branding and is prefixed with "Version: ".
    EXPECT_EQ(w->findChild<QLabel*>("LabelVersion")->text().toStdString(), "Version: 9.8.7");
  }
}

// Each Skin number places the buttons, the page control and the title label at fixed points. Skin
// 3 also hides the caption buttons, makes Next transparent and drops the bold title. Numbers with
// no layout, such as 4 and -1, keep the design-time positions, which match skin 0.
TEST(MainWindowStartup, SkinLayoutsPlaceTheChrome) {
  struct Case {
    const char* skin;
    QPoint help, log, back, next, exit, pages, title;
    bool captionButtons;
    bool transparent;
  };
  // Field order in each row: help, log, back, next, exit, pages, title, then caption buttons
  // visible and Next transparent.
  const Case cases[] = {
      {"0",
       {40, 510},
       {138, 510},
       {426, 510},
       {522, 510},
       {672, 510},
       {203, 74},
       {24, 43},
       true,
       false},
      {"1",
       {25, 566},
       {120, 566},
       {400, 566},
       {495, 566},
       {730, 566},
       {240, 110},
       {252, 70},
       true,
       false},
      {"2",
       {40, 513},
       {138, 513},
       {426, 513},
       {522, 513},
       {672, 513},
       {198, 74},
       {24, 43},
       true,
       false},
      {"3",
       {10, 515},
       {120, 515},
       {350, 515},
       {460, 515},
       {665, 515},
       {203, 74},
       {215, 55},
       false,
       true},
      // A number without a layout keeps the design-time positions.
      {"4",
       {40, 510},
       {138, 510},
       {426, 510},
       {522, 510},
       {672, 510},
       {203, 74},
       {24, 43},
       true,
       false},
      {"-1",
       {40, 510},
       {138, 510},
       {426, 510},
       {522, 510},
       {672, 510},
       {203, 74},
       {24, 43},
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("Skin=") + c.skin);
    testsupport::ScriptedMessages messages;
    Edition edition;
    edition.Set("Skin", c.skin);
    edition.WriteBranding();
    auto w = edition.Open();
    // ASSERT returns from the whole test, so a start-up error in one case also skips every case
    // after it.
    ASSERT_EQ(w->StartupError(), "");
    EXPECT_EQ(pos(w.get(), "ButtonHelp"), c.help);
    EXPECT_EQ(pos(w.get(), "ButtonLog"), c.log);
    EXPECT_EQ(pos(w.get(), "ButtonBack"), c.back);
    EXPECT_EQ(pos(w.get(), "ButtonNext"), c.next);
    EXPECT_EQ(pos(w.get(), "ButtonExit"), c.exit);
    EXPECT_EQ(pos(w.get(), "PageControlMain"), c.pages);
    EXPECT_EQ(pos(w.get(), "LabelTitle"), c.title);
    // isVisibleTo judges visibility relative to the window, which works even though the window
    // itself is never shown here.
    EXPECT_EQ(child(w.get(), "ButtonMin")->isVisibleTo(w.get()), c.captionButtons);
    EXPECT_EQ(child(w.get(), "ButtonClose")->isVisibleTo(w.get()), c.captionButtons);
    // What a screen reader hears for the picture-only caption buttons.
    for (const auto& [button, name] : {std::pair{"ButtonMin", "最小化"}, {"ButtonClose", "关闭"}}) {
      // queryAccessibleInterface can return null when no interface exists for the widget, hence
      // the assertion before it is used.
      QAccessibleInterface* named = QAccessible::queryAccessibleInterface(child(w.get(), button));
      ASSERT_NE(named, nullptr);
      EXPECT_EQ(named->text(QAccessible::Name).toStdString(), name);
    }
    // findChild with the ImageButton type yields null unless ButtonNext really is one, so this
    // also checks the button's class.
    EXPECT_EQ(w->findChild<app::ImageButton*>("ButtonNext")->isTransparent(), c.transparent);
    // Only the string "3" turns bold off, so the fallback numbers "4" and "-1" keep a bold title
    // like skin 0.
    EXPECT_EQ(w->findChild<QLabel*>("LabelTitle")->font().bold(), std::string(c.skin) != "3");
  }
}

// The window's fixed size is that of the default skin bitmap, and its mask leaves out exactly the
// pure magenta pixels.
TEST(MainWindowStartup, WindowTakesSizeAndShapeFromTheSkin) {
  testsupport::ScriptedMessages messages;
  Edition edition;
  auto w = edition.Open();
  const QImage skin(QString::fromStdString(edition.exeDir() + "sounds/default/main.bmp"));
  ASSERT_FALSE(skin.isNull());
  EXPECT_EQ(w->size(), skin.size());
  // Equal minimum and maximum sizes mean the user cannot resize the window.
  EXPECT_EQ(w->minimumSize(), w->maximumSize());
  const QRegion shape = w->mask();
  ASSERT_FALSE(shape.isEmpty());
  // Sampling every seventh pixel in both directions checks about one pixel in 49; ASSERT stops at
  // the first mismatch and reports its coordinates.
  for (int y = 0; y < skin.height(); y += 7) {
    for (int x = 0; x < skin.width(); x += 7) {
      const bool magenta = skin.pixel(x, y) == qRgb(255, 0, 255);
      ASSERT_EQ(shape.contains(QPoint(x, y)), !magenta) << x << "," << y;
    }
  }
  // This skin's top-left corner is magenta and its centre is not, so the mask is neither the full
  // rectangle nor empty.
  EXPECT_FALSE(shape.contains(QPoint(0, 0)));
  EXPECT_TRUE(shape.contains(QPoint(skin.width() / 2, skin.height() / 2)));
}

// The settings folder is the title below the app-data folder, with '/' turned into a space and a
// trailing slash. For example, "Video/Audio" gives "Video Audio/". With no Name at all, the title
// is empty and the folder is the app-data folder itself.
TEST(MainWindowStartup, SettingsFolderFollowsTheTitle) {
  struct Case {
    std::optional<std::string> name;
    std::string folder;  // below the app-data folder
  };
  for (const Case& c : {Case{"Wizconv Test", "Wizconv Test/"}, Case{"Video/Audio", "Video Audio/"},
                        Case{std::nullopt, ""}}) {
    SCOPED_TRACE(c.folder);
    testsupport::ScriptedMessages messages;
    Edition edition;
    // Remove drops the key entirely, which is a different case from setting it to an empty value.
    if (c.name)
      edition.Set("Name", *c.name);
    else
      edition.Remove("Name");
    edition.WriteBranding();
    auto w = edition.Open();
    EXPECT_EQ(w->Title(), c.name.value_or(""));
    // In the nullopt case the folder is "", so the expected path is just the app-data folder plus
    // "/".
    EXPECT_EQ(w->SettingsFolder(), edition.appData() + "/" + c.folder);
    EXPECT_TRUE(fs::exists(w->SettingsFilePath())) << "a first run writes the defaults";
  }
}

TEST(MainWindowStartup, FirstRunCentresAndClosingWritesEveryKeyInOrder) {
  testsupport::ScriptedMessages messages;
  Edition edition;
  edition.Set("Download", "False");
  edition.WriteBranding();
  auto w = edition.Open();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // With no saved placement, the window is centred on the primary screen using integer division.
  // For example, a 1920x1080 screen and an 800x600 window give (560, 240).
  EXPECT_EQ(w->pos(),
            QPoint((screen.width() - w->width()) / 2, (screen.height() - w->height()) / 2));
  EXPECT_EQ(w->Settings().OutputFileDir, edition.documents());
  EXPECT_EQ(w->Settings().OutputVideoFormat, 1) << "the branding's default video format";

  // Changing a preset before closing shows that the saved file holds the in-memory settings, not
  // just the defaults.
  w->Settings().OutputPresets[app::OutputPresetRow("OutputMP3Preset")] = 3;
  // Shown first, so that isVisible turning false afterwards proves that confirming the exit hid
  // the window.
  w->show();
  // The answer is scripted before the call that asks, because the confirmation is answered from
  // the sink while ActionExit runs.
  messages.answer(core::MessageAnswer::Yes);
  w->ActionExit();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "你确定要退出？");
  EXPECT_EQ(messages.shown[0].caption, "Wizconv Test");
  EXPECT_FALSE(w->isVisible());

  EXPECT_EQ(SystemKeys(w->SettingsFilePath()), testsupport::ExpectedSystemKeys());
  const app::IniFile saved = app::IniFile::Load(w->SettingsFilePath());
  EXPECT_EQ(saved.ReadString("System", "OutputMP3Preset", ""), "3");
  // The Form section holds the window placement in this fixed order.
  EXPECT_EQ(saved.Keys("Form"),
            (std::vector<std::string>{"x", "y", "height", "width", "maximized"}));
}

TEST(MainWindowStartup, ExistingSettingsAreLoadedAndThePlacementBounded) {
  testsupport::ScriptedMessages messages;
  Edition edition;
  const fs::path folder = fs::path(edition.appData()) / "Wizconv Test";
  fs::create_directories(folder);
  // CRLF line endings. x=5000 lies beyond the screen and y=-40 above it, and 258 does not fit in a
  // byte.
  const std::string text =
      "[System]\r\nOutputMP3Preset=3\r\nOutputFormatClass=258\r\n"
      "[Form]\r\nx=5000\r\ny=-40\r\nmaximized=0\r\n";
  // Binary mode keeps the \r\n bytes unchanged, so the byte-for-byte comparison at the end is
  // exact.
  std::ofstream(folder / "~system2.dat", std::ios::binary) << text;
  auto w = edition.Open();
  EXPECT_EQ(w->Settings().OutputPresets[app::OutputPresetRow("OutputMP3Preset")], 3);
  EXPECT_EQ(w->Settings().OutputFormatClass, 0) << "a value a byte cannot hold keeps the default";
  EXPECT_EQ(w->Settings().OutputPresets[app::OutputPresetRow("OutputAVIPreset")], 3) << "a missing key keeps its default";
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // The placement is bounded to the screen: x is pulled back to screen width minus window width
  // and y is raised to 0. For example, a 1920-wide screen and an 800-wide window give x = 1120.
  EXPECT_EQ(w->pos(), QPoint(screen.width() - w->width(), 0));
  // The file is unchanged after loading, so opening the window does not rewrite the settings.
  EXPECT_EQ(testsupport::ReadFile(folder / "~system2.dat"), text)
      << "nothing is written before the window closes";
}

// A DefaultClass of 5 leaves the format class at 0, while a DefaultAudio of 6 is taken as given.
TEST(MainWindowStartup, DefaultClassOutOfRangeKeepsTheClass) {
  testsupport::ScriptedMessages messages;
  Edition edition;
  edition.Set("DefaultClass", "5");
  edition.Set("DefaultAudio", "6");
  edition.WriteBranding();
  auto w = edition.Open();
  EXPECT_EQ(w->Settings().OutputFormatClass, 0);
  EXPECT_EQ(w->Settings().OutputAudioFormat, 6);
}

// Each bad branding value stops start-up with one Error message, whose text is also returned by
// StartupError. Closing the window afterwards must leave the settings file from an earlier run as
// it was.
TEST(MainWindowStartup, BrandingErrorsAreReportedAndKeepTheStoredSettings) {
  struct Case {
    const char* key;
    const char* value;
    std::string message;
  };
  // '%' in an expected message stands for the executable folder and is filled in below.
  const Case cases[] = {
      {"Skin", "abc", "'abc' is not a valid integer value"},
      {"DefaultClass", "", "'' is not a valid integer value"},
      {"DefaultVideo", "1.5", "'1.5' is not a valid integer value"},
      {"ResFolder", "missing",
       "Cannot open file \"%sounds/missing/toplogo.png\". No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    testsupport::ScriptedMessages messages;
    Edition edition;
    edition.Set(c.key, c.value);
    edition.WriteBranding();
    // A settings file from an earlier run must survive a start-up that failed.
    const fs::path folder = fs::path(edition.appData()) / "Wizconv Test";
    fs::create_directories(folder);
    std::ofstream(folder / "~system2.dat") << "[System]\nOutputMP3Preset=3\n";
    auto w = edition.Open();
    std::string expected = c.message;
    // exeDir already ends in a separator, so the result reads as the full path of the missing logo
    // file.
    if (auto at = expected.find('%'); at != std::string::npos)
      expected.replace(at, 1, edition.exeDir());
    EXPECT_EQ(w->StartupError(), expected);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].kind, core::MessageKind::Error);
    EXPECT_EQ(messages.shown[0].text, expected);
    w->show();
    w->findChild<QAbstractButton*>("ButtonClose")->click();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(testsupport::ReadFile(folder / "~system2.dat"), "[System]\nOutputMP3Preset=3\n");
  }
}

// The loader tries exeDir plus "lib" first and exeDir plus "../lib" only after a failure. If both
// fail, only the last error reaches the log, no message box appears, and start-up stops on the
// design-time page with the tabs still visible.
TEST(MainWindowStartup, CodecLibrariesFromLibThenParentLib) {
  struct Case {
    std::vector<std::string> working;  // folders where loading succeeds
    std::vector<std::string> tried;
    bool startupCompleted;
  };
  const Case cases[] = {
      {{"lib"}, {"lib"}, true},
      {{"../lib"}, {"lib", "../lib"}, true},
      {{}, {"lib", "../lib"}, false},
  };
  for (const Case& c : cases) {
    testsupport::ScriptedMessages messages;
    Edition edition;
    std::vector<std::string> tried, log;
    app::MainWindowEnvironment env;
    // Reporting the libraries as not yet loaded forces the window to call loadEngineLibraries.
    env.engineLibrariesLoaded = [] { return false; };
    env.loadEngineLibraries = [&](const std::string& folder, std::string& error) {
      // Each folder passed in begins with exeDir, so cutting that prefix leaves "lib" or "../lib".
      const std::string rel = folder.substr(edition.exeDir().size());
      tried.push_back(rel);
      // The error text is filled in even when loading succeeds; the empty log in the success cases
      // shows the window ignores it whenever the call returns true.
      error = "Load library avcodec error: not found in " + rel;
      return std::find(c.working.begin(), c.working.end(), rel) != c.working.end();
    };
    env.appendLog = [&](const std::string& line) { log.push_back(line); };
    auto w = edition.Open(env);
    EXPECT_EQ(tried, c.tried);
    auto* pages = w->findChild<QTabWidget*>("PageControlMain");
    if (c.startupCompleted) {
      EXPECT_TRUE(log.empty());
      EXPECT_EQ(w->CurrentPage(), WizardPage::Mode);
      EXPECT_TRUE(pages->tabBar()->isHidden());
    } else {
      // The error from the first folder is not logged; only the one from "../lib" is.
      EXPECT_EQ(log, std::vector<std::string>{"Load library avcodec error: not found in ../lib"});
      EXPECT_EQ(w->CurrentPage(), WizardPage::Step1) << "the design-time page";
      EXPECT_FALSE(pages->tabBar()->isHidden());
      EXPECT_TRUE(messages.shown.empty());
    }
  }
}

// When the libraries are already loaded, the loader is never called.
TEST(MainWindowStartup, LoadedLibrariesAreNotLoadedAgain) {
  testsupport::ScriptedMessages messages;
  Edition edition;
  int loads = 0;
  app::MainWindowEnvironment env;
  env.engineLibrariesLoaded = [] { return true; };
  // The comma operator counts the call and then returns true.
  env.loadEngineLibraries = [&](const std::string&, std::string&) { return ++loads, true; };
  auto w = edition.Open(env);
  EXPECT_EQ(loads, 0);
}

TEST(MainWindowStartup, ReducedEditionHidesVersionToolsHelpAndLog) {
  testsupport::ScriptedMessages messages;
  Edition edition;
  // The list is consulted when the window is opened: a title found in it hides the help and log
  // buttons.
  TFormMain::ReducedEditionTitles() = {"Wizconv Test"};
  auto w = edition.Open();
  // The list is static, so it is cleared at once; otherwise it would also reduce other below and
  // any later test.
  TFormMain::ReducedEditionTitles().clear();
  w->show();
  for (const char* name : {"ButtonHelp", "ButtonLog"}) {
    // isVisible is only true once the window has been shown, hence the show call before the
    // checks.
    EXPECT_FALSE(child(w.get(), name)->isVisible()) << name;
  }
  auto other = edition.Open();
  other->show();
  EXPECT_TRUE(child(other.get(), "ButtonHelp")->isVisible());
  // LabelVersion stays hidden in the full edition too, as the message says.
  EXPECT_FALSE(child(other.get(), "LabelVersion")->isVisible()) << "hidden whenever shown";
}

// When dudozava.dll or icon.ico is missing from the executable folder, StartProgram returns null
// after one message naming the file's full path.
TEST(ProgramStart, MissingBrandingFileOrIconEndsWithTheFileOpenError) {
  for (const char* missing : {"dudozava.dll", "icon.ico"}) {
    SCOPED_TRACE(missing);
    testsupport::ScriptedMessages messages;
    Edition edition;
    fs::remove(fs::path(edition.exeDir()) / missing);
    auto program = app::StartProgram(edition.exeDir());
    EXPECT_EQ(program, nullptr);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text,
              "Cannot open file \"" + edition.exeDir() + missing + "\". No such file or directory");
  }
}

// The first block writes a file that is not an icon and expects no program and a message naming
// icon.ico. The second writes random branding bytes and expects the program still to start.
TEST(ProgramStart, BrokenIconOrRandomBrandingBytesDoNotCrash) {
  {
    testsupport::ScriptedMessages messages;
    Edition edition;
    std::ofstream(fs::path(edition.exeDir()) / "icon.ico", std::ios::binary) << "not an icon";
    EXPECT_EQ(app::StartProgram(edition.exeDir()), nullptr);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find("icon.ico"), std::string::npos);
  }
  {
    testsupport::ScriptedMessages messages;
    Edition edition;
    std::string noise;
    // The fixed seed makes the 4096 noise bytes the same on every run; each byte is the top byte
    // of the generator's state.
    uint32_t state = 12345;
    for (int i = 0; i < 4096; ++i) {
      state = state * 1103515245u + 12345u;
      noise.push_back(static_cast<char>(state >> 24));
    }
    noise += "\xF2\xF5\xFF";
    std::ofstream(fs::path(edition.exeDir()) / "dudozava.dll", std::ios::binary) << noise;
    app::MainWindowEnvironment env;
    // Points app data and documents at the edition's folders, so settings are read and written
    // under them.
    env.appDataFolder = edition.appData();
    env.documentsFolder = edition.documents();
    auto program = app::StartProgram(edition.exeDir(), env);
    ASSERT_NE(program, nullptr) << "the title may be empty, the icon is fine";
    // The noise holds none of the integer keys, so start-up reports one invalid integer value.
    EXPECT_EQ(messages.shown.size(), 1u) << "the integer keys are missing";
    EXPECT_NE(messages.shown.at(0).text.find("is not a valid integer value"), std::string::npos);
  }
}

// StartProgram creates the log window before the main window starts up, so the library error
// logged during start-up is already in it. The log window stays hidden until ButtonLog is clicked.
TEST(ProgramStart, LogWindowExistsBeforeTheMainWindowLogs) {
  testsupport::ScriptedMessages messages;
  Edition edition;
  app::MainWindowEnvironment env;
  env.appDataFolder = edition.appData();
  env.documentsFolder = edition.documents();
  env.engineLibrariesLoaded = [] { return false; };
  env.loadEngineLibraries = [](const std::string&, std::string& error) {
    error = "Load library avutil error: missing";
    return false;
  };
  auto program = app::StartProgram(edition.exeDir(), env);
  ASSERT_NE(program, nullptr);
  auto* log = program->logWindow.get();
  ASSERT_NE(log, nullptr);
  EXPECT_FALSE(log->isVisible());
  program->mainWindow->show();
  program->mainWindow->findChild<QAbstractButton*>("ButtonLog")->click();
  EXPECT_TRUE(log->isVisible());
  EXPECT_EQ(log->Lines(), std::vector<std::string>{"Load library avutil error: missing"});
}

// An engine log line reaches the log window as "#" plus the thread id, a dot, the level number and
// the text; llError shows as 3 here.
TEST(ProgramStart, EngineLogLinesReachTheLogWindowWithThreadAndLevel) {
  testsupport::ScriptedMessages messages;
  Edition edition;
  app::MainWindowEnvironment env;
  env.appDataFolder = edition.appData();
  env.documentsFolder = edition.documents();
  auto program = app::StartProgram(edition.exeDir(), env);
  ASSERT_NE(program, nullptr);
  ASSERT_EQ(program->mainWindow->StartupError(), "");
  // Sets the threshold to Info, at which an Error line is kept.
  engine::DefaultLogger().SetLogLevel(engine::llInfo);
  engine::DefaultLogger().Log(nullptr, engine::llError, "a broken packet");
  const std::string expected =
      "#" + std::to_string(engine::TFFLogger::CurrentThreadId()) + ".3: a broken packet";
  EXPECT_EQ(program->logWindow->Lines(), std::vector<std::string>{expected});
  // Once the window is gone, lines are dropped rather than written to freed memory.
  program.reset();
  // No expectation follows; the test passes as long as this call does not crash.
  engine::DefaultLogger().Log(nullptr, engine::llError, "after the window");
}

// Two runs share the same environment. The first moves and sizes both windows and closes through
// ButtonClose; the second must bring them back. No message box appears in either run, so closing
// through ButtonClose asks nothing here, unlike ActionExit.
TEST(ProgramStart, BothWindowsComeBackWhereTheyWereClosed) {
  testsupport::ScriptedMessages messages;
  Edition edition;
  app::MainWindowEnvironment env;
  env.appDataFolder = edition.appData();
  env.documentsFolder = edition.documents();
  {
    auto program = app::StartProgram(edition.exeDir(), env);
    ASSERT_NE(program, nullptr);
    auto* main = program->mainWindow.get();
    main->show();
    main->move(20, 30);  // inside the test screen, so that no bounding moves it
    main->findChild<QAbstractButton*>("ButtonLog")->click();
    auto* log = program->logWindow.get();
    ASSERT_TRUE(log->isVisible());
    log->move(300, 200);
    log->resize(420, 260);
    // Changing the preset to 2 shows that the second run loads what the first run saved.
    main->Settings().OutputPresets[app::OutputPresetRow("OutputMP3Preset")] = 2;
    main->findChild<QAbstractButton*>("ButtonClose")->click();
    ASSERT_FALSE(main->isVisible());
    const app::IniFile saved = app::IniFile::Load(main->SettingsFilePath());
    EXPECT_EQ(saved.ReadString("Form", "x", ""), "20");
    EXPECT_EQ(saved.ReadString("FormLog", "x", ""), "300");
    EXPECT_EQ(saved.ReadString("FormLog", "width", ""), "420");
  }
  // Same environment, so this run reads the settings file written by the first run.
  auto program = app::StartProgram(edition.exeDir(), env);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->mainWindow->pos(), QPoint(20, 30));
  EXPECT_EQ(program->mainWindow->Settings().OutputPresets[app::OutputPresetRow("OutputMP3Preset")], 2);
  program->mainWindow->show();
  // The saved log window placement is applied when ButtonLog shows the window.
  program->mainWindow->findChild<QAbstractButton*>("ButtonLog")->click();
  EXPECT_EQ(program->logWindow->pos(), QPoint(300, 200));
  EXPECT_EQ(program->logWindow->size(), QSize(420, 260));
  EXPECT_TRUE(messages.shown.empty());
}
