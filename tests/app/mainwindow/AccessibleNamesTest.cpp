// What a screen reader hears, read through Qt's accessibility interfaces as AT-SPI reads
// them: every control of every page of the real window (the pages not shown too) and of
// the quality dialog has a name in the program's texts, and the progress bars report
// their values.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>

#include "EditionFixture.h"
#include "KeyboardAccess.h"
#include "WidgetLookup.h"
#include "download/QualityDialog.h"
#include "download/QualityPreference.h"

using mwtest::child;
using mwtest::WidgetName;

namespace {

QString AccessibleName(QWidget* w) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
  return iface ? iface->text(QAccessible::Name).trimmed() : QString();
}

// The controls below `root` (buttons, check and radio boxes, lists, edits, combo boxes,
// progress bars; not the parts a control keeps inside itself, nor one hidden itself) whose
// accessible name is empty.
std::vector<std::string> ControlsWithoutName(QWidget* root, int& controls) {
  std::vector<std::string> unnamed;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (w->isHidden() || w->window() != root->window()) continue;
    const bool control = qobject_cast<QAbstractButton*>(w) ||
                         qobject_cast<QAbstractItemView*>(w) || qobject_cast<QComboBox*>(w) ||
                         qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
                         qobject_cast<QProgressBar*>(w);
    if (!control) continue;
    bool part = false;
    for (QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget()) {
      if (qobject_cast<QComboBox*>(p) || qobject_cast<QAbstractItemView*>(p)) part = true;
    }
    if (part) continue;
    ++controls;
    if (AccessibleName(w).isEmpty()) unnamed.push_back(WidgetName(w));
  }
  return unnamed;
}

}  // namespace

TEST(AccessibleNames, EveryControlOfEveryPageIsNamedInTheProgramsTexts) {
  mwtest::Edition edition;
  auto window = edition.Open();
  int controls = 0;
  EXPECT_EQ(ControlsWithoutName(window.get(), controls), std::vector<std::string>{});
  EXPECT_GT(controls, 60) << "the pages' controls were found";
  struct Expected {
    const char* control;
    const char* name;
  };
  for (const Expected& x : {Expected{"ButtonNext", "下步"}, Expected{"ButtonMin", "最小化"},
                            Expected{"ButtonClose", "关闭"}, Expected{"FileGrid", "要转换的文件"},
                            Expected{"ButtonFormatMP3", "MP3"},
                            Expected{"ButtonToFormatAudio", "音频"},
                            Expected{"EditOutputDir", "输出目录："},
                            Expected{"ListViewConverting", "转换信息"},
                            Expected{"ProgressBar", "总体进展："},
                            Expected{"CheckBoxPlayASound", "转换完成后播放声音"},
                            Expected{"MemoErrorLog", "失败："},
                            Expected{"ListViewInputURL", "YouTube链接"},
                            Expected{"EditURLOutput", "输出目录："},
                            Expected{"ListViewURLDownload", "下载信息"},
                            Expected{"ProgressBarDownload", "进展："}}) {
    EXPECT_EQ(AccessibleName(child(window.get(), x.control)).toStdString(), x.name) << x.control;
  }
}

TEST(AccessibleNames, TheProgressBarsReportTheirValues) {
  mwtest::Edition edition;
  auto window = edition.Open();
  for (const char* name : {"ProgressBar", "ProgressBarDownload"}) {
    auto* bar = child<QProgressBar>(window.get(), name);
    bar->setValue(37);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(bar);
    ASSERT_NE(iface, nullptr) << name;
    ASSERT_NE(iface->valueInterface(), nullptr) << name;
    EXPECT_EQ(iface->valueInterface()->currentValue().toInt(), 37) << name;
    EXPECT_EQ(iface->valueInterface()->maximumValue().toInt(), 100) << name;
  }
}

TEST(AccessibleNames, TheQualityDialogsControlsAreNamed) {
  download::QualityPreference preference;
  download::TFormYouTubeHQ dialog(preference);
  int controls = 0;
  EXPECT_EQ(ControlsWithoutName(&dialog, controls), std::vector<std::string>{});
  EXPECT_EQ(controls, 7);  // the list and its six buttons
  EXPECT_EQ(AccessibleName(child(&dialog, "ListViewYouTubeHQ")).toStdString(), "YouTube高质量");
}
