// Step 1 clicked as a person does: the open dialog answered by typing, dropped files, the
// failed-file dialog, the row buttons, the popup menu and the shortcuts, on real media.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCompleter>
#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QPushButton>
#include <QFileDialog>
#include <QKeyEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "EditionFixture.h"
#include "MediaFiles.h"
#include "StepOneSupport.h"
#include "appcore/BusyCursor.h"
#include "convert/FileGrid.h"
#include "convert/FormFailedAddFile.h"

namespace fs = std::filesystem;
using app::TFormMain;
using app::WizardPage;
using mwtest::Edition;

namespace {

// When nothing has that object name, this records a non-fatal failure naming it and still returns
// nullptr, so callers that go on to use the result rely on the widget existing.
template <typename T = QWidget>
T* child(QObject* w, const char* name) {
  T* c = w->findChild<T*>(name);
  EXPECT_NE(c, nullptr) << name;
  return c;
}

// Clicks the named descendant at its centre, the position QTest uses when none is given.
void click(QObject* w, const char* name) {
  QTest::mouseClick(child<QWidget>(w, name), Qt::LeftButton);
}

// A window of an edition without the download branch: it starts on step 1.
struct StepOne {
  // The Download setting is written into the branding before Open, so the window starts on Step1.
  // The appendLog hook pushes every log line into log, where tests compare it line by line.
  StepOne() {
    edition.Set("Download", "False");
    edition.WriteBranding();
    mwtest::LoadCodecs();
    app::MainWindowEnvironment env;
    env.appendLog = [this](const std::string& line) { log.push_back(line); };
    w = edition.Open(env);
    w->show();
    w->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
    EXPECT_EQ(w->CurrentPage(), WizardPage::Step1);
    grid = child<convert::FileGrid>(w.get(), "FileGrid");
  }
  // A copy of a media fixture under a new name in the folder.
  std::string copy(const std::string& fixture, const fs::path& to) {
    // Parent folders are created first. copy_file with default options throws if the target
    // exists, so each name can be used only once under a fixture root.
    fs::create_directories(to.parent_path());
    fs::copy_file(testsupport::Media(fixture), to);
    return to.string();
  }
  // Only visible dialogs count, so a dialog closed with its Close button drops out of the list
  // even while it is still a child of the window.
  std::vector<convert::TFormFailedAddFile*> failedDialogs() const {
    std::vector<convert::TFormFailedAddFile*> shown;
    for (auto* d : w->findChildren<convert::TFormFailedAddFile*>())
      if (d->isVisible()) shown.push_back(d);
    return shown;
  }
  // Clicks the centre of the row's first cell in viewport coordinates, so the row is selected
  // through the same mouse path a person's click takes.
  void selectRow(int row) {
    const QRect r = grid->visualRect(grid->Model()->index(row, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
  }
  bool enabled(const char* button) { return child<QWidget>(w.get(), button)->isEnabled(); }
  std::vector<std::string> rows() const { return w->TaskPage().Tasks().FilePaths(); }

  // Declared before edition and w. Members are built in declaration order and destroyed in
  // reverse, so these recorders exist before the window opens and outlive it.
  testsupport::ScriptedMessages messages;
  mwtest::LinkRecorder links;
  Edition edition;
  std::vector<std::string> log;
  std::unique_ptr<TFormMain> w;
  // Not owned here; it is a child of w, looked up by object name in the constructor.
  convert::FileGrid* grid = nullptr;
};

// Answers the open dialog once it is shown: `answer` gets the dialog.
void whenDialogShows(const std::function<void(QFileDialog*)>& answer) {
  // The open dialog runs its own modal loop, so the click that opens it only returns after the
  // dialog closes; the answer must come from a timer firing inside that loop. The timer has no
  // parent; once it sees a visible QFileDialog as the active modal widget, it stops and deletes
  // itself through deleteLater.
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, answer] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    answer(dialog);
    // A test whose answer went wrong must not wait for a person.
    if (dialog->isVisible()) {
      ADD_FAILURE() << "the open dialog is still open";
      dialog->reject();
    }
  });
  poll->start(20);
}

// The ASSERTs in this void helper return only from the helper. If typing goes wrong, the answer in
// whenDialogShows goes on, then rejects the dialog that is still open and records a failure.
void type(QFileDialog* dialog, const QString& text) {
  auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(edit, nullptr);
  // Typed into the focused box, as a person does: the dialog follows the typing only there.
  dialog->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
  QTest::mouseClick(edit, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, 2000));
  edit->clear();
  // One key event per character, so that characters beyond ASCII are typed too.
  for (const QChar ch : text) {
    // Key code 0 with the character as the event's text: the line edit inserts the text itself, so
    // any character, not just one with a key on the layout, reaches the box.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(edit, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(edit, &release);
  }
  // Checked before waiting on Open, so a lost character fails here, showing the typed text, rather
  // than later as a button that never enables.
  ASSERT_EQ(edit->text(), text);
  // The dialog reads folders in the background: Open becomes available once it knows the
  // typed names. Then Open is clicked (Return could go to the name completion's list).
  auto* box = dialog->findChild<QDialogButtonBox*>("buttonBox");
  ASSERT_NE(box, nullptr);
  QPushButton* open = box->button(QDialogButtonBox::Open);
  ASSERT_NE(open, nullptr);
  // Waits up to five seconds for the dialog to accept the typed names; the failure message carries
  // the text that was typed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return open->isEnabled(); }, 5000)) << text.toStdString();
  if (edit->completer() && edit->completer()->popup()->isVisible())
    edit->completer()->popup()->hide();
  QTest::mouseClick(open, Qt::LeftButton);
}

}  // namespace

// Two type calls on one dialog. The first, a folder with non-ASCII characters and a space, makes
// Open move the dialog into that folder instead of closing it. The second, two quoted names,
// returns both files. Rows must keep the typed order.
TEST(StepOne, OpenDialogTakesTypedFilesAndRemembersTheirFolder) {
  StepOne s;
  const fs::path folder = s.edition.root() / "我的 视频";
  const std::string first = s.copy("av.mp4", folder / "第一 clip.mp4");
  const std::string second = s.copy("audio.mp3", folder / "second one.mp3");
  // Before any add, the remembered folder is the edition's documents folder, and the first dialog
  // is expected to open there.
  ASSERT_EQ(s.w->Settings().LastOpenDir, s.edition.documents());

  QStringList filters;
  QString startDir;
  bool multiple = false, nonNative = false;
  // The lambda captures these locals by reference. It runs inside click() below while the modal
  // dialog is open, so the locals are still alive.
  whenDialogShows([&](QFileDialog* d) {
    filters = d->nameFilters();
    startDir = d->directory().absolutePath();
    multiple = d->fileMode() == QFileDialog::ExistingFiles;
    nonNative = d->testOption(QFileDialog::DontUseNativeDialog);
    type(d, QString::fromStdString(folder.string()));  // goes to the folder
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return d->directory().absolutePath().toStdString() == folder.string(); }, 5000));
    type(d, "\"第一 clip.mp4\" \"second one.mp3\"");
  });
  click(s.w.get(), "ButtonAdd");
  // click() returns once the modal dialog has closed; probing of the chosen files then goes on,
  // and this waits for it.
  ASSERT_TRUE(mwtest::WaitFor([&] { return !s.w->TaskPage().AddingFiles(); }));
  EXPECT_EQ(s.rows(), (std::vector<std::string>{first, second}));
  EXPECT_EQ(startDir.toStdString(), s.edition.documents());
  EXPECT_TRUE(multiple);
  EXPECT_TRUE(nonNative);
  // Four filters in this order: all supported formats, all video, all audio, and all files. Only
  // the first is compared in full; the next two are checked by their opening text.
  ASSERT_EQ(filters.size(), 4);
  EXPECT_EQ(filters[0].toStdString(),
            "所有支持格式 (*.AVI *.AVM *.ASF *.WMV *.AVS *.FLV *.MKV *.MOV *.3GP *.MP4 *.MPG "
            "*.MPEG *.DAT *.OGM *.VOB *.RM *.RMVB *.TS *.TP *.IFO *.NSV *.SWF *.WEBM *.MP3 *.AAC "
            "*.WAV *.WMA *.CDA *.FLAC *.M4A *.MID *.MKA *.MP2 *.MPA *.MPC *.APE *.OFR *.OGG *.RA "
            "*.WV *.TTA *.AC3 *.DTS)");
  EXPECT_TRUE(filters[1].startsWith("所有视频格式 (所有类型) (*.AVI "));
  EXPECT_TRUE(filters[2].startsWith("所有音频格式 (所有类型) (*.MP3 "));
  EXPECT_EQ(filters[3], "所有文件 (*.*)");
  // The stored folder ends in "/", while the dialog's directory above is compared without one.
  EXPECT_EQ(s.w->Settings().LastOpenDir, folder.string() + "/");
  EXPECT_TRUE(s.failedDialogs().empty());

  // The next dialog (Ctrl+O) starts in that folder; cancelling it adds nothing.
  bool shown = false;
  whenDialogShows([&](QFileDialog* d) {
    shown = true;
    startDir = d->directory().absolutePath();
    d->reject();
  });
  // The window is activated again after the modal dialog, so the Ctrl+O key press reaches its
  // shortcut.
  s.w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(s.w.get()));
  QTest::keyClick(s.w.get(), Qt::Key_O, Qt::ControlModifier);
  // True right after keyClick, because the dialog opened and was rejected while the shortcut was
  // still being handled.
  EXPECT_TRUE(shown);
  EXPECT_EQ(startDir.toStdString(), folder.string());
  EXPECT_EQ(s.w->TaskPage().TaskCount(), 2);
  // Cancelling must not leave the busy cursor counted.
  EXPECT_EQ(app::BusyCount(), 0);
}

// Adds a text file named like a video, a good copy whose name holds quote marks, and a path that
// does not exist. Only the good file becomes a row. The two failures come together in one dialog,
// and only after probing ends.
TEST(StepOne, FilesThatFailComeInOneDialogOnceEverythingIsProbed) {
  StepOne s;
  const fs::path dir = s.edition.root() / "in";
  const std::string good = s.copy("av.mp4", dir / "good \"one\".mp4");
  fs::create_directories(dir);
  const std::string broken = (dir / "broken.mp4").string();
  std::ofstream(broken) << "this is no video";
  const std::string gone = (dir / "gone.mkv").string();
  s.w->TaskPage().AddFiles({broken, good, gone});
  // Checked right after AddFiles returns, while probing is still under way.
  EXPECT_TRUE(s.failedDialogs().empty()) << "not before the files are probed";
  ASSERT_TRUE(mwtest::WaitFor([&] { return !s.w->TaskPage().AddingFiles(); }));
  EXPECT_EQ(s.rows(), (std::vector<std::string>{good}));

  const auto dialogs = s.failedDialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  convert::TFormFailedAddFile* d = dialogs[0];
  EXPECT_EQ(d->windowTitle().toStdString(), "添加文件失败");
  // The dialog has a fixed 425×290 size and is centred on the window's frame, using integer
  // division. Example: a frame at left 100 and width 1025 gives x = 100 + (1025 − 425) / 2 = 400.
  EXPECT_EQ(d->size(), QSize(425, 290));
  EXPECT_TRUE(d->isModal());
  EXPECT_EQ(d->x(), s.w->frameGeometry().left() + (s.w->frameGeometry().width() - 425) / 2);
  EXPECT_EQ(d->y(), s.w->frameGeometry().top() + (s.w->frameGeometry().height() - 290) / 2);
  EXPECT_EQ(child<QLabel>(d, "LabelText")->text().toStdString(),
            "无法添加下列文件。转换器可能不支持该文件类型或可能不支持用于压缩该文件的编解码器。"
            "点击“更多信息”查看受支持的文件类型和相关编解码器列表。");
  auto* list = child<QTreeWidget>(d, "ListViewFiles");
  EXPECT_EQ(list->headerItem()->text(0).toStdString(), "文件");
  EXPECT_EQ(list->columnWidth(0), 380);
  ASSERT_EQ(list->topLevelItemCount(), 2);
  const std::string reason0 = list->topLevelItem(0)->text(0).toStdString();
  const std::string reason1 = list->topLevelItem(1)->text(0).toStdString();
  // Each reason names its path, and the order follows the add order: broken, then gone.
  EXPECT_NE(reason0.find(broken), std::string::npos) << reason0;
  EXPECT_NE(reason1.find(gone), std::string::npos) << reason1;
  // The log window has each reason too.
  EXPECT_EQ(s.log, (std::vector<std::string>{"文件加载错误:" + reason0, "文件加载错误:" + reason1}));

  EXPECT_EQ(child<QAbstractButton>(d, "ButtonMoreInfo")->text().toStdString(), "更多信息");
  // More information records the help link and leaves the dialog open; only Close hides it.
  click(d, "ButtonMoreInfo");
  EXPECT_EQ(s.links.links, (std::vector<std::string>{"https://help.invalid/support"}));
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(child<QAbstractButton>(d, "ButtonClose")->text().toStdString(), "关闭");
  click(d, "ButtonClose");
  EXPECT_TRUE(s.failedDialogs().empty());

  // An add where everything opens shows no dialog.
  mwtest::AddAndWait(*s.w, {testsupport::Media("audio.mp3")});
  EXPECT_TRUE(s.failedDialogs().empty());
  EXPECT_EQ(s.w->TaskPage().TaskCount(), 2);
}

// Sends synthetic drag-enter and drop events to the window. A folder named like a video and a text
// file are left out before any probing starts. Mixed with a media file whose name has non-ASCII
// characters, both kinds of quote and an upper-case extension, only that file is added.
TEST(StepOne, DroppedFoldersAndOtherFilesAreLeftOut) {
  StepOne s;
  const fs::path dir = s.edition.root() / "drop";
  fs::create_directories(dir / "a folder.mp4");
  std::ofstream(dir / "notes.txt") << "words";
  const std::string media = s.copy("audio.mp3", dir / "音乐 'quoted' \"name\".MP3");
  auto drop = [&](const std::vector<fs::path>& paths) {
    // sendEvent delivers both events before it returns; the mime data is deleted here after them.
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const fs::path& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p.string()));
    data->setUrls(urls);
    const QPoint at(200, 200);
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(s.w.get(), &enter);
    // The enter event must be accepted even when nothing in the drop will be added.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent dropped(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(s.w.get(), &dropped);
    delete data;
  };
  drop({dir / "a folder.mp4", dir / "notes.txt"});
  EXPECT_FALSE(s.w->TaskPage().AddingFiles());
  // Processes events for 100 ms with a condition that never holds, ignoring the false result, so
  // any late add would show in the count below.
  mwtest::WaitFor([] { return false; }, 100);
  EXPECT_EQ(s.w->TaskPage().TaskCount(), 0);
  EXPECT_TRUE(s.failedDialogs().empty());
  EXPECT_EQ(app::BusyCount(), 0);

  drop({dir / "a folder.mp4", media, dir / "notes.txt"});
  // Right after the drop, probing is under way and exactly one busy cursor is counted.
  ASSERT_TRUE(s.w->TaskPage().AddingFiles());
  EXPECT_EQ(app::BusyCount(), 1) << "the busy cursor while the files are probed";
  ASSERT_TRUE(mwtest::WaitFor([&] { return !s.w->TaskPage().AddingFiles(); }));
  EXPECT_EQ(s.rows(), (std::vector<std::string>{media}));
  EXPECT_EQ(app::BusyCount(), 0);
  EXPECT_TRUE(s.failedDialogs().empty());
}

// Three rows are moved, played, deleted and cleared through buttons, keys, double click and the
// popup menu. The selection must follow the moved row and land where the deletion rules put it.
TEST(StepOne, RowButtonsShortcutsAndMenuActOnTheSelectedRow) {
  StepOne s;
  const fs::path dir = s.edition.root() / "rows";
  const std::string a = s.copy("av.mp4", dir / "a.mp4");
  const std::string b = s.copy("audio.mp3", dir / "b.mp3");
  const std::string c = s.copy("video.mkv", dir / "c.mkv");
  // Nothing yet: only adding can be done.
  EXPECT_TRUE(s.enabled("ButtonAdd"));
  // With no rows, only Add is enabled, including Clear.
  for (const char* name : {"ButtonDelete", "ButtonClear", "ButtonMoveUp", "ButtonMoveDown", "ButtonPlay"})
    EXPECT_FALSE(s.enabled(name)) << name;

  mwtest::AddAndWait(*s.w, {a, b, c});
  ASSERT_EQ(s.rows(), (std::vector<std::string>{a, b, c}));
  EXPECT_TRUE(s.enabled("ButtonClear"));
  // Rows make Clear available; Delete also needs a selected row.
  EXPECT_FALSE(s.enabled("ButtonDelete")) << "no row is selected";

  s.selectRow(0);
  EXPECT_FALSE(s.enabled("ButtonMoveUp"));
  EXPECT_TRUE(s.enabled("ButtonMoveDown"));
  // Moving down carries the selection with the row: row 0 goes to 1, so the selected row becomes
  // 1.
  click(s.w.get(), "ButtonMoveDown");
  EXPECT_EQ(s.rows(), (std::vector<std::string>{b, a, c}));
  EXPECT_EQ(s.grid->SelectedRow(), 1);
  click(s.w.get(), "ButtonMoveDown");
  EXPECT_EQ(s.rows(), (std::vector<std::string>{b, c, a}));
  EXPECT_FALSE(s.enabled("ButtonMoveDown")) << "the last row";
  EXPECT_TRUE(s.enabled("ButtonMoveUp"));
  click(s.w.get(), "ButtonMoveUp");
  EXPECT_EQ(s.rows(), (std::vector<std::string>{b, a, c}));
  EXPECT_EQ(s.grid->SelectedRow(), 1);

  // Play and double click open the row's file with its program.
  click(s.w.get(), "ButtonPlay");
  // The links expected below come from three actions. The Play button and Ctrl+P each open the
  // selected row, a. The double click selects row 2 and opens c.
  QTest::keyClick(s.w.get(), Qt::Key_P, Qt::ControlModifier);
  const QRect third = s.grid->visualRect(s.grid->Model()->index(2, 0));
  QTest::mouseDClick(s.grid->viewport(), Qt::LeftButton, {}, third.center());
  const std::string urlA = QUrl::fromLocalFile(QString::fromStdString(a)).toString().toStdString();
  const std::string urlC = QUrl::fromLocalFile(QString::fromStdString(c)).toString().toStdString();
  EXPECT_EQ(s.links.links, (std::vector<std::string>{urlA, urlA, urlC}));
  EXPECT_EQ(s.grid->SelectedRow(), 2);

  // Delete (the key and the button): the row at the same place, or the new last one.
  s.selectRow(1);
  QTest::keyClick(s.w.get(), Qt::Key_Delete);
  EXPECT_EQ(s.rows(), (std::vector<std::string>{b, c}));
  EXPECT_EQ(s.grid->SelectedRow(), 1);
  click(s.w.get(), "ButtonDelete");
  EXPECT_EQ(s.rows(), (std::vector<std::string>{b}));
  EXPECT_EQ(s.grid->SelectedRow(), 0);
  click(s.w.get(), "ButtonDelete");
  EXPECT_TRUE(s.rows().empty());
  EXPECT_EQ(s.grid->SelectedRow(), -1) << "deleting the only row leaves no selection";
  EXPECT_FALSE(s.enabled("ButtonDelete"));
  EXPECT_FALSE(s.enabled("ButtonClear"));

  // The popup menu, in its order; Clear from it empties the grid.
  mwtest::AddAndWait(*s.w, {a, b});
  s.selectRow(0);
  QMenu* menu = child<QMenu>(s.w.get(), "PopupMenuFiles");
  // Emitting the grid's signal directly stands in for a right click at (20, 20) in the grid.
  emit s.grid->customContextMenuRequested(QPoint(20, 20));
  ASSERT_TRUE(menu->isVisible());
  std::vector<std::string> entries;
  for (QAction* act : menu->actions())
    entries.push_back(act->isSeparator() ? "-" : act->text().toStdString());
  // In Qt action text, "&&" is a literal ampersand and a single "&" marks the accelerator letter;
  // separators are recorded as "-".
  EXPECT_EQ(entries, (std::vector<std::string>{"添加文件(&A)", "删除(&D)", "清除(&C)", "-",
                                               "上移(&M)", "下移(&O)", "-", "播放(&P)",
                                               "裁剪&&修剪(&R)"}));
  for (QAction* act : menu->actions()) {
    if (act->objectName() == "ActionCropTrim") {
      EXPECT_TRUE(act->isEnabled());
      // Crop and trim is enabled, and triggering it leaves both rows in place.
      act->trigger();  // does nothing
    }
  }
  EXPECT_EQ(s.w->TaskPage().TaskCount(), 2);
  for (QAction* act : menu->actions())
    if (act->objectName() == "ActionClear") act->trigger();
  // The menu is hidden here so it does not stay open for the steps that follow.
  menu->hide();
  EXPECT_EQ(s.w->TaskPage().TaskCount(), 0);

  // On another page the row actions are off, so their shortcuts do nothing there.
  mwtest::AddAndWait(*s.w, {a});
  s.selectRow(0);
  // With one row, Next moves to Step2.
  click(s.w.get(), "ButtonNext");
  ASSERT_EQ(s.w->CurrentPage(), WizardPage::Step2);
  // Lets queued updates run before the actions' enabled states are read.
  QCoreApplication::processEvents();
  EXPECT_FALSE(child<QAction>(s.w.get(), "ActionDelete")->isEnabled());
  EXPECT_FALSE(child<QAction>(s.w.get(), "ActionAdd")->isEnabled());
  // With ActionDelete disabled, the Delete key leaves the one row in place.
  QTest::keyClick(s.w.get(), Qt::Key_Delete);
  EXPECT_EQ(s.w->TaskPage().TaskCount(), 1);
}

TEST(StepOne, GoingBackForgetsFilesStillBeingProbed) {
  StepOne s;
  std::vector<std::string> many;
  // Forty copies, so the clear below lands while later files are still expected to be probing.
  for (int i = 0; i < 40; ++i)
    many.push_back(s.copy("av.mp4", s.edition.root() / "many" / (std::to_string(i) + ".mp4")));
  s.w->TaskPage().AddFiles(many);
  // Waits only for the first row to arrive, not for probing to end.
  ASSERT_TRUE(mwtest::WaitFor([&] { return s.w->TaskPage().TaskCount() >= 1; }));
  s.w->TaskPage().ClearTasks();  // what going back to the start does
  EXPECT_FALSE(s.w->TaskPage().AddingFiles());
  EXPECT_EQ(app::BusyCount(), 0);
  // Processes events for 300 ms with a condition that never holds, so rows from forgotten files
  // would have time to arrive.
  mwtest::WaitFor([] { return false; }, 300);
  EXPECT_EQ(s.w->TaskPage().TaskCount(), 0) << "no row of the forgotten files arrives later";
}

TEST(StepOne, FilesOfTheCommandLineAreAddedAsIfDropped) {
  testsupport::ScriptedMessages messages;
  // The default edition includes downloads, so the window starts on the mode page, and OpenFiles
  // must switch it to Step1.
  Edition edition;  // the download branch: the mode page comes first otherwise
  mwtest::LoadCodecs();
  auto w = edition.Open();
  w->show();
  const fs::path dir = edition.root() / "args";
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "readme.txt") << "words";
  const fs::path video = dir / "视频 one.mp4";
  fs::copy_file(testsupport::Media("av.mp4"), video);
  // A folder, a video and a text file are passed. As with a drop, only the video is kept, and no
  // failed-file dialog is expected.
  w->OpenFiles({(dir / "sub").string(), video.string(), (dir / "readme.txt").string()});
  EXPECT_EQ(w->CurrentPage(), WizardPage::Step1);
  ASSERT_TRUE(mwtest::WaitFor([&] { return !w->TaskPage().AddingFiles(); }));
  EXPECT_EQ(w->TaskPage().Tasks().FilePaths(), (std::vector<std::string>{video.string()}));
  // findChildren counts hidden dialogs too, so this checks that no failed-file dialog was ever
  // created, not just that none is visible.
  EXPECT_TRUE(w->findChildren<convert::TFormFailedAddFile*>().empty());
}
