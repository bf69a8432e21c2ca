/*
 * Builds the step-2 controls once and keeps them in step with a FormatSelection model that owns
 * the logic and reads and writes the settings. Clicks on class and format buttons go straight to
 * the model and then redraw the marks through ShowMarks. Entering the step copies the model's view
 * into the controls, and Next copies the folder text and preset indices back before the model
 * reads them. Each format has one button and one preset list, placed by catalogue index; each
 * class page stacks its lists on one spot, and only the front list is shown.
 */
#include "convert/FormatPicker.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <algorithm>
#include <vector>

#include "appcore/FileNames.h"
#include "appcore/FolderDialog.h"
#include "appcore/OutputFolder.h"
#include "appcore/Palette.h"
#include "appcore/QtText.h"
#include "convert/FormatButton.h"

namespace convert {

using app::q;

namespace {

// Fixed pixel geometry of the page. Format and class buttons get only their size here, because
// their positions come from the model's layout in ApplyOfferedFormats.
constexpr int kConvertToLeft = 12;
constexpr int kConvertToTop = 110;
constexpr int kPageControlLeft = 12;
constexpr int kPageControlWidth = 531;  // one-pixel frame around the 529 of a class page
constexpr int kPageControlHeight = 240;
constexpr int kFormatWidth = 62;
constexpr int kFormatHeight = 57;
constexpr int kClassWidth = 171;
constexpr int kClassHeight = 32;
// The preset row lies under the second row of format buttons.
constexpr int kPresetRowTop = 134;

// Each of these three tables is indexed by class code (video 0, device 1, audio 2), matching
// TFormatClass.
const char* const kPageNames[kFormatClassCount] = {
    "TabSheetToFormatVideo", "TabSheetToFormatDevice", "TabSheetToFormatAudio"};
const char* const kClassButtonNames[kFormatClassCount] = {
    "ButtonToFormatVideo", "ButtonToFormatDevice", "ButtonToFormatAudio"};
const FormatButton::Glyph kGlyphs[kFormatClassCount] = {
    FormatButton::Glyph::Video, FormatButton::Glyph::Device, FormatButton::Glyph::Audio};

// Turns a palette constant into a QColor. QColor::fromRgb makes the colour opaque, so an alpha
// byte in the value has no effect.
QColor Colour(uint32_t rgb) { return QColor::fromRgb(static_cast<QRgb>(rgb)); }


}  // namespace

// Build runs before ApplyOfferedFormats and ShowMarks, because both move and mark the buttons it
// creates. The model is bound to settings before either runs.
FormatPicker::FormatPicker(QWidget* step2Page, app::AppSettings& settings)
    : QObject(step2Page), model_(settings) {
  Build(step2Page);
  ApplyOfferedFormats(AllFormatsOffered());
  ShowMarks();
}

// Creates every control as a child of the page or of a class page, so Qt frees them with the page.
// Creation order sets the Tab order.
void FormatPicker::Build(QWidget* page) {
  auto* labelOutputDir = new QLabel(QStringLiteral("输出目录："), page);
  labelOutputDir->setObjectName("LabelOutputDir");
  labelOutputDir->move(12, 16);
  labelOutputDir->adjustSize();

  editOutputDir_ = new QLineEdit(page);
  editOutputDir_->setObjectName("EditOutputDir");
  editOutputDir_->setGeometry(100, 12, 340, 24);
  editOutputDir_->setAccessibleName(labelOutputDir->text());

  buttonSelectDir_ = new QPushButton(QStringLiteral("选择"), page);
  buttonSelectDir_->setObjectName("ButtonSelectDir");
  buttonSelectDir_->setGeometry(448, 11, 80, 26);
  connect(buttonSelectDir_, &QPushButton::clicked, this, &FormatPicker::ChooseOutputFolder);

  labelConvertTo_ = new QLabel(QStringLiteral("转换为："), page);
  labelConvertTo_->setObjectName("LabelConvertTo");
  labelConvertTo_->move(kConvertToLeft, kConvertToTop);
  labelConvertTo_->adjustSize();

  for (int c = 0; c < kFormatClassCount; ++c) {
    auto* button =
        new FormatButton(q(ClassCaption(c)), kGlyphs[c], FormatButton::Shape::Tab, page);
    button->setObjectName(kClassButtonNames[c]);
    button->resize(kClassWidth, kClassHeight);
    // c is captured by value, so each button keeps its own class after the loop moves on.
    connect(button, &FormatButton::clicked, this, [this, c] { SelectClass(c); });
    classButtons_[c] = button;
  }

  pageControl_ = new QStackedWidget(page);
  pageControl_->setObjectName("RzPageControlToFormat");
  pageControl_->setGeometry(kPageControlLeft, kPageControlTopWithClasses, kPageControlWidth,
                            kPageControlHeight);
  pageControl_->setFrameStyle(QFrame::Box | QFrame::Plain);
  pageControl_->setLineWidth(1);
  pageControl_->setAutoFillBackground(true);
  // The frame line takes its colour from WindowText and the fill from Window, with
  // autoFillBackground painting the fill.
  QPalette framePalette = pageControl_->palette();
  framePalette.setColor(QPalette::WindowText, Colour(palette::kBorder));
  framePalette.setColor(QPalette::Window, Colour(palette::kPanel));
  pageControl_->setPalette(framePalette);

  // Pages are added in class order, so a class code is also the page's index in the stacked
  // widget.
  for (int c = 0; c < kFormatClassCount; ++c) {
    auto* classPage = new QWidget;
    classPage->setObjectName(kPageNames[c]);
    // The frame's colour is the page control's text colour; the pages' texts keep theirs.
    QPalette pagePalette = framePalette;
    pagePalette.setColor(QPalette::WindowText, Colour(palette::kText));
    classPage->setPalette(pagePalette);
    classPage->setWindowTitle(q(ClassCaption(c)));  // the hidden tab's caption
    pageControl_->addWidget(classPage);
    pages_[c] = classPage;

    // One label per class page, to the left of where that class's stacked lists sit.
    auto* labelPresets = new QLabel(QStringLiteral("预设："), classPage);
    labelPresets->setObjectName(QStringLiteral("LabelPresets%1").arg(c));
    labelPresets->setGeometry(10, kPresetRowTop, 48, 26);
    labelPresets->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }

  for (int i = 0; i < kFormatCount; ++i) {
    const FormatInfo& format = Catalogue()[i];
    QWidget* classPage = pages_[format.formatClass];
    auto* button = new FormatButton(q(format.name), kGlyphs[format.formatClass],
                                    FormatButton::Shape::Card, classPage);
    button->setObjectName(q(format.buttonName));
    button->resize(kFormatWidth, kFormatHeight);
    // Class and code are copied into ints so that the lambda captures values rather than a
    // reference to the loop's row.
    const int formatClass = format.formatClass;
    const int code = format.code;
    connect(button, &FormatButton::clicked, this,
            [this, formatClass, code] { SelectFormat(formatClass, code); });
    formatButtons_[i] = button;
  }
  // The lists after all the buttons, so that Tab reaches a class's formats before its list.
  for (int i = 0; i < kFormatCount; ++i) {
    const FormatInfo& format = Catalogue()[i];
    auto* list = new QComboBox(pages_[format.formatClass]);
    list->setObjectName(QString::fromStdString(format.PresetListName()));
    // The list starts where the 48-pixel label from x = 10 ends, at 58, and leaves 10 pixels free
    // on the page's right edge.
    list->setGeometry(58, kPresetRowTop, kClassPageWidth - 58 - 10, 26);
    list->setMaxVisibleItems(15);
    list->setAccessibleName(QStringLiteral("预设："));  // the label beside the lists
    presetLists_[i] = list;
  }
  // Until a format is chosen, the class's last list (the one on top) is the one shown.
  for (int i = 0; i < kFormatCount; ++i) {
    // A list is visible only when it is the last of its class: rows 8, 16 and 24, the last-added
    // and so topmost list on each page.
    presetLists_[i]->setVisible(i + 1 == kFormatCount ||
                                Catalogue()[i + 1].formatClass != Catalogue()[i].formatClass);
  }
}

// Clearing first keeps repeated calls from doubling the items. The selection read before clear()
// is restored only while it still fits the new count, otherwise it becomes -1.
void FormatPicker::FillPresetLists() {
  for (int i = 0; i < kFormatCount; ++i) {
    QComboBox* list = presetLists_[i];
    const int selected = list->currentIndex();
    list->clear();
    for (const std::string_view text : Catalogue()[i].presets) list->addItem(q(text));
    list->setCurrentIndex(selected < list->count() ? selected : -1);
  }
}

// The model decides visibility and slots, and this method only applies them. Hidden buttons keep
// their old position, since only visible ones are moved.
void FormatPicker::ApplyOfferedFormats(const OfferedFormats& offered) {
  const FormatLayout& layout = model_.ApplyOfferedFormats(offered);
  for (int i = 0; i < kFormatCount; ++i) {
    const ButtonPlacement& placement = layout.formatButtons[i];
    if (placement.visible) formatButtons_[i]->move(placement.slot.left, placement.slot.top);
    formatButtons_[i]->setVisible(placement.visible);
  }
  for (int c = 0; c < kFormatClassCount; ++c) {
    const ButtonPlacement& placement = layout.classButtons[c];
    if (placement.visible) classButtons_[c]->move(placement.slot.left, placement.slot.top);
    classButtons_[c]->setVisible(placement.visible);
  }
  pageControl_->move(kPageControlLeft, layout.pageControlTop);
  // Without class buttons the page control moves up to where the label's text runs; the
  // label then sits just above it instead of being cut by its frame.
  const int labelBottom = kConvertToTop + labelConvertTo_->height();
  labelConvertTo_->move(kConvertToLeft,
                        labelBottom < layout.pageControlTop
                            ? kConvertToTop
                            : layout.pageControlTop - labelConvertTo_->height() - 2);
}

void FormatPicker::SelectClass(int formatClass) {
  model_.SelectClass(formatClass);
  ShowMarks();
}

void FormatPicker::SelectFormat(int formatClass, int code) {
  model_.SelectFormat(formatClass, code);
  ShowMarks();
}

// The model refreshes its view before the controls read it, and the marks are drawn before the
// indices are set, so each list gets its index after the visible lists have been chosen.
void FormatPicker::ShowSelection() {
  model_.ShowSelection();
  editOutputDir_->setText(QString::fromStdString(model_.View().outputDir));
  ShowMarks();
  ShowPresetIndices();
}

// The controls' values must reach the view first, because the model's ReadSelection takes them
// from there.
void FormatPicker::ReadSelection() {
  TakeControlsIntoModel();
  model_.ReadSelection();
}

void FormatPicker::SetChosenOutputDir(const QString& folder) {
  const std::string text = app::WithTrailingSeparator(folder.toStdString());
  editOutputDir_->setText(QString::fromStdString(text));
  model_.ChooseOutputDir(text);
}

// Starts from the stored folder, passed in and out by reference. A set ChooseFolder replaces the
// dialog, and nothing changes unless the chooser returns true.
void FormatPicker::ChooseOutputFolder() {
  std::string folder = model_.Settings().OutputFileDir;
  const bool chosen = ChooseFolder ? ChooseFolder(folder)
                                   : app::SelectFolder(editOutputDir_->window(), folder,
                                                       "请选择一个文件夹");
  if (chosen) SetChosenOutputDir(QString::fromStdString(folder));
}

app::PageCaptions FormatPicker::Captions() const {
  return {"选择输出模式并指定输出文件路径。", merge_ ? "现在加入" : "转换", true, true, "取消"};
}

// The emptiness test runs before ReadSelection, which rewrites the folder text. ReadSelection
// still runs when the box is empty, so the presets are stored either way; an empty return lets the
// wizard go on.
std::string FormatPicker::TryGoOn() {
  // An empty box is no folder, although it reads back as the root folder.
  const bool noFolder = editOutputDir_->text().trimmed().isEmpty();
  ReadSelection();
  if (noFolder || !app::PrepareOutputFolder(model_.Settings().OutputFileDir)) return app::kNoFolderText;
  return {};
}

// Each later check overrides the earlier choice, so a visible current format beats the class
// button, which beats the folder box.
bool FormatPicker::FocusEntryControl() {
  // The current format of the shown class, else the current class, else the folder box.
  const SelectionView& view = model_.View();
  QWidget* entry = editOutputDir_;
  FormatButton* formatClass = ClassButton(view.disabledClass);
  if (formatClass && !formatClass->isHidden()) entry = formatClass;
  if (view.shownClass >= 0 && view.shownClass < kFormatClassCount) {
    FormatButton* format = FormatButtonFor(view.shownClass, view.disabledFormat[view.shownClass]);
    if (format && !format->isHidden()) entry = format;
  }
  entry->setFocus(Qt::OtherFocusReason);
  return true;
}

// The bounds check lets the out-of-range values a view may hold return nullptr instead of reading
// past the array.
FormatButton* FormatPicker::ClassButton(int formatClass) const {
  return formatClass >= 0 && formatClass < kFormatClassCount ? classButtons_[formatClass] : nullptr;
}

FormatButton* FormatPicker::FormatButtonFor(int formatClass, int code) const {
  const int index = CatalogueIndex(formatClass, code);
  return index < 0 ? nullptr : formatButtons_[index];
}

QComboBox* FormatPicker::PresetList(int formatClass, int code) const {
  const int index = CatalogueIndex(formatClass, code);
  return index < 0 ? nullptr : presetLists_[index];
}

// Marks and Tab stops are recomputed from the view on every call, so any number of clicks leaves
// the controls consistent with the model.
void FormatPicker::ShowMarks() {
  const SelectionView& view = model_.View();
  for (int c = 0; c < kFormatClassCount; ++c) {
    classButtons_[c]->SetCurrent(c == view.disabledClass);
  }
  if (view.shownClass >= 0 && view.shownClass < kFormatClassCount) {
    pageControl_->setCurrentWidget(pages_[view.shownClass]);
  }
  for (int i = 0; i < kFormatCount; ++i) {
    const FormatInfo& format = Catalogue()[i];
    formatButtons_[i]->SetCurrent(format.code == view.disabledFormat[format.formatClass]);
  }
  // As among radio buttons, Tab stops once in each group: at the current button, or at
  // every button while none is current; the arrow keys move within the group.
  auto oneTabStop = [](const std::vector<FormatButton*>& group) {
    const bool any =
        std::any_of(group.begin(), group.end(), [](FormatButton* b) { return b->isChecked(); });
    for (FormatButton* b : group) {
      b->setFocusPolicy(!any || b->isChecked() ? Qt::TabFocus : Qt::NoFocus);
    }
  };
  oneTabStop({classButtons_.begin(), classButtons_.end()});
  for (int c = 0; c < kFormatClassCount; ++c) {
    std::vector<FormatButton*> group;
    for (int i = 0; i < kFormatCount; ++i) {
      if (Catalogue()[i].formatClass == c) group.push_back(formatButtons_[i]);
    }
    oneTabStop(group);
  }
  for (int c = 0; c < kFormatClassCount; ++c) {
    // A front list outside its class's range returns nullptr and leaves that page's lists as they
    // were.
    QComboBox* front = PresetList(c, view.frontList[c]);
    if (!front) continue;
    front->raise();
    // The lists lie on one another; only the front one shows, so only it takes the focus.
    for (int i = 0; i < kFormatCount; ++i) {
      if (Catalogue()[i].formatClass == c) presetLists_[i]->setVisible(presetLists_[i] == front);
    }
  }
}

// Writes the raw model indices into the lists, including -1 for no selection.
void FormatPicker::ShowPresetIndices() {
  const SelectionView& view = model_.View();
  for (int i = 0; i < kFormatCount; ++i) presetLists_[i]->setCurrentIndex(view.presetIndex[i]);
}

// Copies the folder text exactly as typed and each list's current index, -1 where nothing is
// chosen, into the model's view.
void FormatPicker::TakeControlsIntoModel() {
  SelectionView& view = model_.MutableView();
  view.outputDir = editOutputDir_->text().toStdString();
  for (int i = 0; i < kFormatCount; ++i) view.presetIndex[i] = presetLists_[i]->currentIndex();
}

}  // namespace convert
