/*
 * Drives the step-2 format picker as real widgets on an offscreen page of 553 by 426 pixels. The
 * tests check the object names and geometry the wizard looks up, that clicks on class and format
 * buttons update settings at once, and that preset lists and the folder edit are read only by
 * ReadSelection and refilled by ShowSelection. They also check how the offered formats hide
 * buttons and move the page control, and how the buttons paint their states. SetUp builds the page
 * and fills the lists; Show then applies the offered formats, shows the stored selection and waits
 * for the page to be exposed.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QWidget>
#include <cstdint>
#include <initializer_list>

#include "appcore/Palette.h"
#include "convert/FormatButton.h"
#include "convert/FormatPicker.h"

namespace convert {
namespace {

// Sets the flag at each named format's catalogue index, and the brace initialisation leaves every
// other format off. Every name passed in must exist in the catalogue.
OfferedFormats Offer(std::initializer_list<const char*> names) {
  OfferedFormats offered{};
  for (const char* name : names) {
    const FormatInfo* format = FindFormatByName(name);
    offered[CatalogueIndex(format->formatClass, format->code)] = true;
  }
  return offered;
}

// QRgb is 0xAARRGGBB and fromRgb ignores the alpha byte, so the palette's 0xRRGGBB constants give
// opaque colours that compare equal to grabbed pixels.
QColor Colour(uint32_t rgb) { return QColor::fromRgb(static_cast<QRgb>(rgb)); }

// The step-2 page of the wizard, shown offscreen with the picker on it.
class FormatPickerTest : public ::testing::Test {
 protected:
  // The page's size matches the wizard tab, so the layout checks below hold. It fills its
  // background with the palette's window colour, which gives grabs a known backdrop.
  void SetUp() override {
    page.setObjectName("TabSheetStep2");
    page.resize(553, 426);
    page.setAutoFillBackground(true);
    QPalette pal = page.palette();
    pal.setColor(QPalette::Window, Colour(palette::kWindow));
    page.setPalette(pal);
    settings.OutputFileDir = "/home/user/Documents/";
    // The picker is parented to the page, which deletes it. The lists are filled before any test
    // shows the selection, because ShowSelection sets the current index in each of them.
    picker = new FormatPicker(&page, settings);
    picker->FillPresetLists();
  }

  // The offered formats are applied before the selection is shown, so ShowSelection works on the
  // final layout. Waiting for exposure makes childAt and grab reflect what is drawn.
  void Show(const OfferedFormats& offered = AllFormatsOffered()) {
    picker->ApplyOfferedFormats(offered);
    picker->ShowSelection();
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  }

  template <typename T>
  T* Child(const char* name) {
    // findChild searches the whole tree below the page by object name. A missing widget records a
    // failure and yields null.
    T* child = page.findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
  }

  // The widget a user sees at the centre of `w`, in page coordinates.
  QWidget* TopmostAtCentreOf(QWidget* w) {
    // childAt returns the topmost visible widget at that point, which tells which of a class's
    // stacked preset lists is in front.
    return page.childAt(w->mapTo(&page, w->rect().center()));
  }

  QWidget page;
  app::AppSettings settings;
  FormatPicker* picker = nullptr;  // owned by the page
};

TEST_F(FormatPickerTest, BuildsTheNamedControlsWhereTheWizardExpectsThem) {
  Show();
  EXPECT_EQ(Child<QLabel>("LabelOutputDir")->text(), "输出目录：");
  EXPECT_EQ(Child<QLabel>("LabelOutputDir")->pos(), QPoint(12, 16));
  EXPECT_EQ(Child<QLineEdit>("EditOutputDir")->pos(), QPoint(100, 12));
  EXPECT_EQ(Child<QLineEdit>("EditOutputDir")->text(), "/home/user/Documents/");
  auto* select = Child<QPushButton>("ButtonSelectDir");
  EXPECT_EQ(select->text(), "选择");
  EXPECT_GT(select->x(), Child<QLineEdit>("EditOutputDir")->geometry().right());
  EXPECT_LE(select->geometry().right(), 553);
  EXPECT_EQ(Child<QLabel>("LabelConvertTo")->text(), "转换为：");
  EXPECT_EQ(Child<QLabel>("LabelConvertTo")->pos(), QPoint(12, 110));

  auto* pages = Child<QStackedWidget>("RzPageControlToFormat");
  // The class pages start 172 px down, below the class button row, which spans y 135 to 166.
  EXPECT_EQ(pages->geometry(), QRect(12, 172, 531, 240));
  EXPECT_EQ(pages->contentsRect().width(), kClassPageWidth);
  const char* pageNames[] = {"TabSheetToFormatVideo", "TabSheetToFormatDevice",
                             "TabSheetToFormatAudio"};
  const char* classNames[][2] = {{"ButtonToFormatVideo", "视频"},
                                 {"ButtonToFormatDevice", "设备"},
                                 {"ButtonToFormatAudio", "音频"}};
  for (int c = 0; c < kFormatClassCount; ++c) {
    EXPECT_EQ(pages->widget(c)->objectName(), pageNames[c]);
    auto* classButton = Child<FormatButton>(classNames[c][0]);
    EXPECT_EQ(classButton->text(), classNames[c][1]);
    // Class buttons are 171 px wide and touch each other, with lefts at 18, 189 and 360.
    EXPECT_EQ(classButton->geometry(), QRect(18 + 171 * c, 135, 171, 32));
  }
  for (const FormatInfo& format : Catalogue()) {
    SCOPED_TRACE(std::string(format.name));
    auto* button = Child<FormatButton>(std::string(format.buttonName).c_str());
    auto* list = Child<QComboBox>(format.PresetListName().c_str());
    ASSERT_TRUE(button && list);
    EXPECT_EQ(button->size(), QSize(62, 57));
    EXPECT_EQ(button->text(), QString::fromUtf8(format.name.data(), format.name.size()));
    EXPECT_EQ(button->parentWidget(), pages->widget(format.formatClass));
    EXPECT_EQ(list->parentWidget(), pages->widget(format.formatClass));
    EXPECT_EQ(list->count(), format.PresetCount());
    // Lists of a class lie on top of each other, under the buttons.
    EXPECT_EQ(list->geometry(), picker->PresetList(format.formatClass, 0)->geometry());
    // 5 + 2 * 60 is the top of a third button row: buttons start 5 px down and each row takes 57
    // px plus a 3 px gap, so the lists clear two full rows.
    EXPECT_GE(list->y(), 5 + 2 * 60);
    EXPECT_LE(list->geometry().bottom(), pages->contentsRect().height());
  }
  EXPECT_EQ(Child<QComboBox>("ImageComboBoxRMPresets")->itemText(3),
            "RM - 低质量  - (256 kbps, 原始)");
  // Trailing blanks in preset texts survive into the combo box items.
  EXPECT_EQ(Child<QComboBox>("ImageComboBoxiPodPresets")->itemText(1).back(), ' ');
}

TEST_F(FormatPickerTest, AClassButtonClickShowsItsPageAndMarksItselfCurrent) {
  Show();
  auto* pages = Child<QStackedWidget>("RzPageControlToFormat");
  // Default settings store the video class, so its page and button come up first.
  EXPECT_EQ(pages->currentWidget()->objectName(), "TabSheetToFormatVideo");
  EXPECT_TRUE(picker->ClassButton(fcVideo)->isChecked());

  const char* order[][2] = {{"ButtonToFormatDevice", "TabSheetToFormatDevice"},
                            {"ButtonToFormatAudio", "TabSheetToFormatAudio"},
                            {"ButtonToFormatVideo", "TabSheetToFormatVideo"}};
  for (int step = 0; step < 3; ++step) {
    // The order array clicks device, then audio, then video, so the expected class is step + 1
    // modulo 3: 1, 2, 0.
    const int clicked = (step + 1) % 3;
    QTest::mouseClick(Child<FormatButton>(order[step][0]), Qt::LeftButton);
    EXPECT_EQ(pages->currentWidget()->objectName(), order[step][1]);
    EXPECT_EQ(settings.OutputFormatClass, clicked);
    for (int c = 0; c < kFormatClassCount; ++c) {
      EXPECT_EQ(picker->ClassButton(c)->isChecked(), c == clicked) << step << " " << c;
      // The current class is shown checked but stays enabled.
      EXPECT_TRUE(picker->ClassButton(c)->isEnabled());
    }
  }
}

TEST_F(FormatPickerTest, AFormatButtonClickMarksItRaisesItsListAndStoresIt) {
  settings.OutputFormatClass = fcAudio;
  Show();
  // Default settings choose audio code 0, whose list is in front before any click.
  EXPECT_EQ(TopmostAtCentreOf(picker->PresetList(fcAudio, afWAV)),
            picker->PresetList(fcAudio, afWAV));
  // A choice made in one list survives clicks on other formats (it is read on Next).
  picker->PresetList(fcAudio, afMP3)->setCurrentIndex(0);

  // Each click stores its code at once, leaves exactly one audio button checked and brings that
  // button's list to the front.
  for (int code : {afOGG, afFLAC, afMP3, afWAV}) {
    SCOPED_TRACE(code);
    QTest::mouseClick(picker->FormatButtonFor(fcAudio, code), Qt::LeftButton);
    EXPECT_EQ(settings.OutputAudioFormat, code);
    for (int other = 0; other < FormatCount(fcAudio); ++other) {
      EXPECT_EQ(picker->FormatButtonFor(fcAudio, other)->isChecked(), other == code) << other;
    }
    QComboBox* list = picker->PresetList(fcAudio, code);
    EXPECT_EQ(TopmostAtCentreOf(list), list);
  }
  // Raising lists does not touch the MP3 list's index. The settings still hold 2, MP3's default,
  // because lists are read only by ReadSelection.
  EXPECT_EQ(picker->PresetList(fcAudio, afMP3)->currentIndex(), 0);
  EXPECT_EQ(settings.OutputPresets[app::OutputPresetRow("OutputMP3Preset")], 2);
  // The other classes keep their own marks and the class stays.
  EXPECT_TRUE(picker->FormatButtonFor(fcVideo, vfAVI)->isChecked());
  EXPECT_TRUE(picker->FormatButtonFor(fcDevice, dfiPod)->isChecked());
  EXPECT_EQ(settings.OutputFormatClass, fcAudio);

  // Clicking the current choice again keeps it.
  QTest::mouseClick(picker->FormatButtonFor(fcAudio, afWAV), Qt::LeftButton);
  EXPECT_EQ(settings.OutputAudioFormat, afWAV);
  EXPECT_TRUE(picker->FormatButtonFor(fcAudio, afWAV)->isChecked());
}

TEST_F(FormatPickerTest, NextReadsTheListsAndTheTypedFolder) {
  settings.OutputPresets[app::OutputPresetRow("OutputAVIPreset")] = 40;
  settings.OutputPresets[app::OutputPresetRow("OutputWMVPreset")] = 16;
  Show();
  QComboBox* avi = picker->PresetList(fcVideo, vfAVI);
  // 40 lies beyond the 29 AVI presets, so the list shows no selection and does not clamp.
  EXPECT_EQ(avi->currentIndex(), -1);
  EXPECT_EQ(avi->currentText(), "");
  // 16 is the stored WMV index, shown here by its text.
  EXPECT_EQ(picker->PresetList(fcVideo, vfWMV)->currentText(), "Windows媒体视频9标准质量");

  picker->PresetList(fcVideo, vfWMV)->setCurrentIndex(3);
  QLineEdit* edit = picker->OutputDirEdit();
  edit->clear();
  // The trailing space typed here is kept. ReadSelection trims nothing and only appends the slash.
  QTest::keyClicks(edit, "/tmp/out ");
  edit->insert("转换");  // typed through an input method
  // ReadSelection writes every list's index, -1 included, and the folder text into settings.
  picker->ReadSelection();
  EXPECT_EQ(settings.OutputPresets[app::OutputPresetRow("OutputAVIPreset")], -1);
  EXPECT_EQ(settings.OutputPresets[app::OutputPresetRow("OutputWMVPreset")], 3);
  EXPECT_EQ(settings.OutputFileDir, "/tmp/out 转换/");

  // Entering step 2 again shows what was stored, the no-selection included.
  picker->PresetList(fcVideo, vfWMV)->setCurrentIndex(5);
  // ShowSelection reloads from settings, so the unread index 5 gives way to the stored 3.
  picker->ShowSelection();
  EXPECT_EQ(picker->PresetList(fcVideo, vfWMV)->currentIndex(), 3);
  EXPECT_EQ(avi->currentIndex(), -1);
  EXPECT_EQ(edit->text(), "/tmp/out 转换/");
}

// A settings file edited by hand or left by another build: nothing matches, nothing breaks.
TEST_F(FormatPickerTest, GarbageSettingsShowNoChoiceAndReadBackAsNoChoice) {
  // 255, 8 and 200 all lie past the last code of their class; device codes run from 0 to 7.
  settings.OutputFormatClass = 255;
  settings.OutputVideoFormat = 255;
  settings.OutputDeviceFormat = 8;
  settings.OutputAudioFormat = 200;
  // INT32_MIN and INT32_MAX check that extreme stored indexes count as out of range and are not
  // wrapped into a list.
  for (const FormatInfo& format : Catalogue()) settings.OutputPresets[format.Row()] = INT32_MIN;
  settings.OutputPresets[app::OutputPresetRow("OutputMP4Preset")] = INT32_MAX;
  settings.OutputFileDir = "";
  Show();
  for (int c = 0; c < kFormatClassCount; ++c) EXPECT_FALSE(picker->ClassButton(c)->isChecked());
  for (FormatButton* button : page.findChildren<FormatButton*>()) {
    EXPECT_FALSE(button->isChecked()) << button->objectName().toStdString();
  }
  for (QComboBox* list : page.findChildren<QComboBox*>()) {
    EXPECT_EQ(list->currentIndex(), -1) << list->objectName().toStdString();
  }
  EXPECT_EQ(OutputExtension(settings), "");
  picker->ReadSelection();
  for (const FormatInfo& format : Catalogue()) EXPECT_EQ(settings.OutputPresets[format.Row()], -1);
  // An empty folder is stored as "/".
  EXPECT_EQ(settings.OutputFileDir, "/");
  // A click still works from there.
  QTest::mouseClick(picker->ClassButton(fcAudio), Qt::LeftButton);
  QTest::mouseClick(picker->FormatButtonFor(fcAudio, afAAC), Qt::LeftButton);
  EXPECT_EQ(OutputExtension(settings), ".aac");
}

TEST_F(FormatPickerTest, OnlyAudioOfferedHidesTheClassButtonsAndMovesThePageUp) {
  settings.OutputFormatClass = fcAudio;
  Show(Offer({"WAV", "MP3", "WMA", "OGG", "AAC", "M4A", "FLAC", "MP2"}));
  auto* pages = Child<QStackedWidget>("RzPageControlToFormat");
  // With only one class offered, the class button row is dropped and the page control moves up
  // from 172 to 120.
  EXPECT_EQ(pages->y(), 120);
  EXPECT_EQ(pages->currentWidget()->objectName(), "TabSheetToFormatAudio");
  for (int c = 0; c < kFormatClassCount; ++c) EXPECT_FALSE(picker->ClassButton(c)->isVisible());
  for (const FormatInfo& format : Catalogue()) {
    QWidget* button = picker->FormatButtonFor(format.formatClass, format.code);
    EXPECT_EQ(button->isHidden(), format.formatClass != fcAudio) << format.name;
  }
  // The eighth audio button sits at 10 + 7 * 64 = 458, the last slot of the first row.
  EXPECT_EQ(picker->FormatButtonFor(fcAudio, afMP2)->pos(), QPoint(458, 5));
  auto* label = Child<QLabel>("LabelConvertTo");
  EXPECT_TRUE(label->isVisible());
  // The label ends above the raised page control and starts below the folder edit, so it stays
  // whole once the class row is gone.
  EXPECT_LT(label->geometry().bottom(), pages->y());  // not cut by the page's frame
  EXPECT_GT(label->y(), Child<QLineEdit>("EditOutputDir")->geometry().bottom());

  // The same edition given all formats again shows the class buttons again.
  picker->ApplyOfferedFormats(AllFormatsOffered());
  // Applying all formats again gives back 172 and the label's first position, so the layout is
  // worked out afresh on each call.
  EXPECT_EQ(pages->y(), 172);
  EXPECT_EQ(label->pos(), QPoint(12, 110));
  for (int c = 0; c < kFormatClassCount; ++c) EXPECT_TRUE(picker->ClassButton(c)->isVisible());
}

TEST_F(FormatPickerTest, AVIAnd3GPSitSideBySideAndAHiddenCurrentFormatStillRaisesItsList) {
  settings.OutputVideoFormat = vfMOV;
  Show(Offer({"AVI", "3GP"}));
  // Slots follow the offered buttons, not the codes: 3GP is code 8, yet it takes the second slot
  // at 74.
  EXPECT_EQ(picker->FormatButtonFor(fcVideo, vfAVI)->pos(), QPoint(10, 5));
  EXPECT_EQ(picker->FormatButtonFor(fcVideo, vf3GP)->pos(), QPoint(74, 5));
  EXPECT_TRUE(picker->FormatButtonFor(fcVideo, vfMOV)->isHidden());
  QComboBox* mov = picker->PresetList(fcVideo, vfMOV);
  // The stored format MOV has its button hidden, but its list is still in front and shows MOV's
  // default preset, 7.
  EXPECT_EQ(TopmostAtCentreOf(mov), mov);
  EXPECT_EQ(mov->currentIndex(), 7);
  EXPECT_FALSE(picker->FormatButtonFor(fcVideo, vfAVI)->isChecked());
  EXPECT_FALSE(picker->FormatButtonFor(fcVideo, vf3GP)->isChecked());
}

TEST_F(FormatPickerTest, NothingOfferedLeavesAnEmptyPageBelowTheClassRow) {
  Show(OfferedFormats{});
  // With nothing offered the page control keeps its 172 position, unlike the case with one class
  // offered.
  EXPECT_EQ(Child<QStackedWidget>("RzPageControlToFormat")->y(), 172);
  for (int c = 0; c < kFormatClassCount; ++c) EXPECT_FALSE(picker->ClassButton(c)->isVisible());
  for (QWidget* button : page.findChildren<FormatButton*>()) EXPECT_FALSE(button->isVisible());
}

TEST_F(FormatPickerTest, TheFolderButtonAsksForAFolderAndTheAnswerIsStoredAtOnce) {
  Show();
  std::vector<std::string> asked;
  bool answer = false;
  // The hook gets the current folder by reference, may overwrite it, and returns whether the
  // dialog was accepted. The test records each call.
  picker->ChooseFolder = [&](std::string& folder) {
    asked.push_back(folder);
    folder = "/media/card";
    return answer;
  };
  const std::string before = settings.OutputFileDir;
  QTest::mouseClick(Child<QPushButton>("ButtonSelectDir"), Qt::LeftButton);
  // The dialog is seeded with the stored folder.
  EXPECT_EQ(asked, std::vector<std::string>{before});
  EXPECT_EQ(settings.OutputFileDir, before) << "a cancelled dialog changes nothing";
  answer = true;
  QTest::mouseClick(Child<QPushButton>("ButtonSelectDir"), Qt::LeftButton);
  // An accepted answer gets a trailing slash and goes to both the edit and the settings without
  // waiting for ReadSelection.
  EXPECT_EQ(picker->OutputDirEdit()->text(), "/media/card/");
  EXPECT_EQ(settings.OutputFileDir, "/media/card/");
  picker->SetChosenOutputDir("/media/usb");
  EXPECT_EQ(picker->OutputDirEdit()->text(), "/media/usb/");
  EXPECT_EQ(settings.OutputFileDir, "/media/usb/");
  // A folder that already ends in a slash does not get a second one.
  picker->SetChosenOutputDir("/media/usb/");
  EXPECT_EQ(settings.OutputFileDir, "/media/usb/");
}

TEST_F(FormatPickerTest, FillingTheListsTwiceDoesNotDoubleThem) {
  Show();
  picker->PresetList(fcDevice, dfPSP)->setCurrentIndex(2);
  // Refilling keeps the 29 AVI entries and the chosen index 2, so the lists are neither appended
  // to nor reset.
  picker->FillPresetLists();
  EXPECT_EQ(picker->PresetList(fcVideo, vfAVI)->count(), 29);
  EXPECT_EQ(picker->PresetList(fcDevice, dfPSP)->currentIndex(), 2);
}

// The four looks are told apart by their fill: white card, light tint, stronger tint, accent.
TEST_F(FormatPickerTest, ButtonsDrawTheirFourLooks) {
  Show();
  FormatButton* flv = picker->FormatButtonFor(fcVideo, vfFLV);
  auto fillOf = [](FormatButton* button) {
    // Samples the fill near the button's bottom-left corner, which is how the looks are told
    // apart.
    return button->grab().toImage().pixelColor(4, button->height() - 5);
  };
  EXPECT_EQ(flv->CurrentLook(), FormatButton::Look::Normal);
  const QColor normal = fillOf(flv);
  EXPECT_EQ(normal, Colour(palette::kPanel));

  // A press alone gives the Pressed look. The release completes a click, and the click selects the
  // button.
  QTest::mousePress(flv, Qt::LeftButton);
  EXPECT_EQ(flv->CurrentLook(), FormatButton::Look::Pressed);
  const QColor pressed = fillOf(flv);
  QTest::mouseRelease(flv, Qt::LeftButton);

  EXPECT_EQ(flv->CurrentLook(), FormatButton::Look::Current);  // the click chose it
  const QColor current = fillOf(flv);
  EXPECT_EQ(current, Colour(palette::kAccent));

  FormatButton* swf = picker->FormatButtonFor(fcVideo, vfSWF);
  // Enter and leave events are sent straight to the button, so the hover look is driven without
  // moving the cursor.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(swf, &enter);
  EXPECT_EQ(swf->CurrentLook(), FormatButton::Look::Hover);
  const QColor hover = fillOf(swf);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(swf, &leave);
  EXPECT_EQ(swf->CurrentLook(), FormatButton::Look::Normal);

  EXPECT_NE(hover, normal);
  EXPECT_NE(pressed, hover);
  EXPECT_NE(pressed, normal);
  EXPECT_NE(pressed, current);
  // Both tints are bluish and the pressed one is the deeper.
  EXPECT_GT(hover.blue(), hover.red());
  EXPECT_LT(pressed.red(), hover.red());
}

// Saves the whole step-2 page (all formats, device class current) for a look by eye and
// checks that the marked buttons really show in the accent colour on the picture.
TEST_F(FormatPickerTest, PageGrabShowsTheCurrentChoices) {
  settings.OutputFormatClass = fcDevice;
  settings.OutputDeviceFormat = dfiPhone;
  Show();
  const QImage image = page.grab().toImage();
  // Setting WIZCONV_TEST_TMP puts the picture in a chosen folder; otherwise it goes to the system
  // temp folder.
  const QString dir = qEnvironmentVariableIsEmpty("WIZCONV_TEST_TMP")
                          ? QDir::tempPath()
                          : qEnvironmentVariable("WIZCONV_TEST_TMP");
  QDir().mkpath(dir);
  EXPECT_TRUE(image.save(dir + "/format-picker-step2.png"));

  // The grab covers the whole page, so a point given in a child's coordinates is mapped into page
  // coordinates first.
  auto pixelAt = [&](QWidget* w, QPoint offset) {
    return image.pixelColor(w->mapTo(&page, offset));
  };
  FormatButton* iphone = picker->FormatButtonFor(fcDevice, dfiPhone);
  FormatButton* ipod = picker->FormatButtonFor(fcDevice, dfiPod);
  // (4, 52) lies near the bottom-left of a 62 by 57 format button, and (6, 26) near the
  // bottom-left of a 171 by 32 class button.
  EXPECT_EQ(pixelAt(iphone, QPoint(4, 52)), Colour(palette::kAccent));
  EXPECT_EQ(pixelAt(ipod, QPoint(4, 52)), Colour(palette::kPanel));
  EXPECT_EQ(pixelAt(picker->ClassButton(fcDevice), QPoint(6, 26)), Colour(palette::kAccent));
  EXPECT_EQ(pixelAt(picker->ClassButton(fcAudio), QPoint(6, 26)), Colour(palette::kPanel));
}

}  // namespace
}  // namespace convert
