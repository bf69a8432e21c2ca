/*
 * Shows the task list as a single-column list whose rows each carry a thumbnail and four lines of
 * text, and lets the user reorder rows by dragging. FileGridModel adapts TaskList to Qt's table
 * model: it registers as the list's observer, so the list's before and after notifications become
 * Qt's row insert, remove and move calls. FileGridDelegate paints each row from the decoration
 * role of the shown column and the display text of sibling columns. FileGrid wires the two
 * together and gives TaskList a width measure for shortening names. During a left-button drag it
 * keeps pressedRow_, draggingRow_ and dropRow_, which paintEvent uses to draw the drop line and
 * which the release handler turns into a TaskList::Move.
 */
#include "convert/FileGrid.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cstring>

#include "appcore/Palette.h"
#include "appcore/QtText.h"

namespace convert {
namespace {

// QColor::fromRgb takes only red, green and blue from the QRgb, so any top byte in rgb is ignored.
QColor Colour(uint32_t rgb) { return QColor::fromRgb(static_cast<QRgb>(rgb)); }

const QColor kGridLine(204, 218, 241);          // also the selection without focus
const QColor kSelection(10, 36, 106);

using app::q;

// Two beamed notes on a light card: the picture of a file without video.
const QImage& AudioIcon() {
  // The lambda runs once, on the first call, and every later call returns the same image; a local
  // static is initialised only once, even across threads.
  static const QImage icon = [] {
    QImage image(kThumbnailWidth, kThumbnailHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card(24, 4, 80, 80);
    p.setPen(QPen(Colour(palette::kBorder), 1));
    p.setBrush(QColor(232, 239, 251));
    p.drawRoundedRect(card, 10, 10);
    const QColor ink = Colour(palette::kAccent);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QRectF(42, 54, 16, 12));
    p.drawEllipse(QRectF(70, 48, 16, 12));
    p.setPen(QPen(ink, 3.5, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(56.5, 60), QPointF(56.5, 24));
    p.drawLine(QPointF(84.5, 54), QPointF(84.5, 18));
    p.setPen(QPen(ink, 7, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(56.5, 27), QPointF(84.5, 21));
    return image;
  }();
  return icon;
}

}  // namespace

// Returns a null QImage for an empty bitmap or any depth other than 24 or 32. Rows are copied one
// by one because QImage pads each scanline to a multiple of four bytes. For example, 101 pixels at
// 24 bits copies 303 bytes into a 304-byte line. The 24-bit case takes each pixel's bytes in blue,
// green, red order.
QImage BitmapImage(const engine::TBitmap& bitmap) {
  if (bitmap.Empty() || (bitmap.BitsPerPixel != 24 && bitmap.BitsPerPixel != 32)) return {};
  const bool wide = bitmap.BitsPerPixel == 32;
  QImage image(bitmap.Width, bitmap.Height, wide ? QImage::Format_RGB32 : QImage::Format_BGR888);
  const int bytes = bitmap.Width * (wide ? 4 : 3);
  for (int y = 0; y < bitmap.Height; ++y) std::memcpy(image.scanLine(y), bitmap.Row(y), bytes);
  return image;
}

// ---------------------------------------------------------------------------------------
// Model

FileGridModel::FileGridModel(TaskList& tasks, QObject* parent)
    : QAbstractTableModel(parent), tasks_(tasks) {
  // From here the list reports its row changes to this model, and the destructor clears the
  // observer again.
  tasks_.SetObserver(this);
}

FileGridModel::~FileGridModel() { tasks_.SetObserver(nullptr); }

// The model is flat: a valid parent has no children.
int FileGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : tasks_.Count();
}

int FileGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kTaskColumnCount;
}

QVariant FileGridModel::data(const QModelIndex& index, int role) const {
  // Indexes for rows the list no longer has yield no data.
  if (!index.isValid() || index.row() >= tasks_.Count()) return {};
  const TaskRow& row = tasks_.Row(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return q(row.Texts[index.column()]);
    case Qt::DecorationRole:
      if (index.column() != kColumnMainImage) return {};
      // A file without video always gets the shared audio picture. A video file whose thumbnail is
      // still empty gets no decoration, and the delegate then draws no picture.
      if (!row.Facts.HasVideo) return AudioIcon();
      if (row.Facts.Thumbnail.Empty()) return {};
      return BitmapImage(row.Facts.Thumbnail);
    case Qt::ToolTipRole:
      return q(row.Facts.Path);
    case kRoleFullPath:
      return q(row.Facts.Path);
    case kRoleHasVideo:
      return row.Facts.HasVideo;
    case kRoleHasThumbnail:
      return !row.Facts.Thumbnail.Empty();
    default:
      return {};
  }
}

// Column headers come from TaskColumnName; row headers number the rows from 1.
QVariant FileGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal) return QString(TaskColumnName(section));
  return section + 1;
}

// Each begin call must be followed by its end call from the list before another change starts, as
// Qt requires.
void FileGridModel::RowsAboutToBeInserted(int first, int last) {
  beginInsertRows({}, first, last);
}
void FileGridModel::RowsInserted() { endInsertRows(); }
void FileGridModel::RowsAboutToBeRemoved(int first, int last) {
  beginRemoveRows({}, first, last);
}
void FileGridModel::RowsRemoved() { endRemoveRows(); }
// For example, moving row 2 to row 4 passes destination 5, while moving row 4 to row 2 passes
// destination 2; moving 2 to 3 with destination 3 would be rejected by Qt as a no-op.
void FileGridModel::RowAboutToBeMoved(int from, int to) {
  // Qt names the place before which the row goes, counted before the move.
  beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
}
void FileGridModel::RowMoved() { endMoveRows(); }

// ---------------------------------------------------------------------------------------
// Delegate

QSize FileGridDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  // Before the view has laid out the row, the width falls back to the text offset plus the name
  // width.
  return QSize(option.rect.width() > 0 ? option.rect.width() : kTextLeft + kNameWidth,
               kRowHeight);
}

void FileGridDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  p->save();
  const QRect r = option.rect;
  const bool selected = option.state & QStyle::State_Selected;
  const bool active = option.state & QStyle::State_Active;
  QColor background = Colour(palette::kPanel);
  QColor text = Colour(palette::kText);
  // A selected row in a focused view is dark with white text; without focus it keeps the normal
  // text on the light grid-line colour.
  if (selected && active) {
    background = kSelection;
    text = Qt::white;
  } else if (selected) {
    background = kGridLine;
  }
  p->fillRect(r, background);
  p->setPen(kGridLine);
  // A one-pixel line along each row's bottom separates the rows.
  p->drawLine(r.left(), r.bottom(), r.right(), r.bottom());

  // The thumbnail fitted into its area, centred.
  const QImage image = index.data(Qt::DecorationRole).value<QImage>();
  if (!image.isNull()) {
    const QRect area(r.left(), r.top() + 1, kThumbnailWidth, kThumbnailHeight);
    // The picture is scaled to the largest size that fits the area with its aspect ratio kept, and
    // the leftover is split evenly on both sides.
    const QSize size = image.size().scaled(area.size(), Qt::KeepAspectRatio);
    const QRect target(area.left() + (area.width() - size.width()) / 2,
                       area.top() + (area.height() - size.height()) / 2, size.width(),
                       size.height());
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    p->drawImage(target, image);
  }

  // The view shows only the main-image column, so the texts are read from the other columns of the
  // same row.
  auto cell = [&](int column) { return index.siblingAtColumn(column).data().toString(); };
  QFont bold = option.font;
  bold.setBold(true);
  p->setFont(bold);
  p->setPen(text);
  // Text lines stop 4 pixels short of the row's right edge.
  const int textWidth = r.width() - kTextLeft - 4;
  p->drawText(QRect(r.left() + kTextLeft, r.top(), kNameWidth, 18),
              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, cell(kColumnFileMinName));
  p->setFont(option.font);
  const int lines[3] = {kColumnDuration, kColumnBitrate, kColumnDimension};
  for (int i = 0; i < 3; ++i) {
    p->drawText(QRect(r.left() + kTextLeft, r.top() + kLineTops[i], textWidth, 16),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, cell(lines[i]));
  }
  // Restoring here keeps this row's font, pen and render hints from carrying over to the next
  // item.
  p->restore();
}

// ---------------------------------------------------------------------------------------
// View

FileGrid::FileGrid(TaskList& tasks, QWidget* parent) : QListView(parent) {
  setObjectName("FileGrid");
  setAccessibleName(QStringLiteral("要转换的文件"));  // a screen reader's name for the list
  // TaskList calls this to shorten a path until it fits kNameFitWidth, measured in the view's
  // current font; the lambda captures this view.
  tasks.ShortenName = [this](const std::string& path) {
    const QFontMetrics metrics(font());
    return MinimizeName(path, FileGridDelegate::kNameFitWidth, [&](const std::string& text) {
      return metrics.horizontalAdvance(q(text));
    });
  };
  model_ = new FileGridModel(tasks, this);
  setModel(model_);
  // Only this column is shown; the delegate draws the texts of the other columns itself.
  setModelColumn(kColumnMainImage);
  setItemDelegate(new FileGridDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // With uniform sizes Qt can take every row's height from one row instead of asking for each.
  setUniformItemSizes(true);
  // With tracking off, mouseMoveEvent arrives only while a button is held.
  setMouseTracking(false);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // With the focus the frame turns the accent colour and two pixels wide, the padding
  // giving way so that the rows stay where they are.
  setStyleSheet(QString("QListView#FileGrid { background: %1; border: 1px solid %2;"
                        " padding: 1px; }"
                        "QListView#FileGrid:focus { border: 2px solid %3; padding: 0px; }")
                    .arg(Colour(palette::kPanel).name(), kGridLine.name(),
                         Colour(palette::kAccent).name()));
}

// With single selection of whole rows, the first selected index gives the row, or -1 if nothing is
// selected.
int FileGrid::SelectedRow() const {
  const QModelIndexList rows = selectionModel()->selectedIndexes();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void FileGrid::SelectRow(int row) {
  // A row out of range, such as -1, clears both the selection and the current index.
  if (row < 0 || row >= model_->rowCount()) {
    selectionModel()->clearSelection();
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    return;
  }
  const QModelIndex index = model_->index(row, kColumnMainImage);
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  scrollTo(index);
}

void FileGrid::mousePressEvent(QMouseEvent* e) {
  // The base handler runs first so a press still selects the row; the drag state is then reset,
  // and only a left press on a row arms a drag.
  QListView::mousePressEvent(e);
  draggingRow_ = false;
  dropRow_ = -1;
  pressedRow_ = -1;
  if (e->button() == Qt::LeftButton) {
    const QModelIndex index = indexAt(e->position().toPoint());
    pressedRow_ = index.isValid() ? index.row() : -1;
    pressPos_ = e->position().toPoint();
  }
}

void FileGrid::mouseMoveEvent(QMouseEvent* e) {
  // Moves without an armed left-button press are left to the base view.
  if (pressedRow_ < 0 || !(e->buttons() & Qt::LeftButton)) {
    QListView::mouseMoveEvent(e);
    return;
  }
  const QPoint pos = e->position().toPoint();
  // Until the pointer has moved startDragDistance, the press stays a plain click.
  if (!draggingRow_ &&
      (pos - pressPos_).manhattanLength() < QApplication::startDragDistance())
    return;
  draggingRow_ = true;
  const QModelIndex index = indexAt(pos);
  // Over a row, the drop row is that row. Above the rows it is 0, and anywhere else off the rows
  // it is the last row, so with 5 rows it is 4.
  dropRow_ = index.isValid() ? index.row() : (pos.y() < 0 ? 0 : model_->rowCount() - 1);
  viewport()->update();
}

void FileGrid::mouseReleaseEvent(QMouseEvent* e) {
  // The state is read, then cleared, so the next press starts fresh; a finished drag never reaches
  // the base handler and so is not taken as a click.
  const bool dragged = draggingRow_ && e->button() == Qt::LeftButton;
  const int from = pressedRow_, to = dropRow_;
  draggingRow_ = false;
  pressedRow_ = -1;
  dropRow_ = -1;
  if (dragged) {
    viewport()->update();
    // The row is selected and the signal sent only if the list accepts the move; dragging row 1
    // onto row 3 calls Move(1, 3) and selects row 3.
    if (from >= 0 && to >= 0 && from != to && model_->Tasks().Move(from, to)) {
      SelectRow(to);
      emit RowDragged(from, to);
    }
    return;
  }
  QListView::mouseReleaseEvent(e);
}

// A left double-click on a row selects it and asks for playback; anything else goes to the base
// view.
void FileGrid::mouseDoubleClickEvent(QMouseEvent* e) {
  const QModelIndex index = indexAt(e->position().toPoint());
  if (e->button() == Qt::LeftButton && index.isValid()) {
    SelectRow(index.row());
    emit PlayRequested(index.row());
    return;
  }
  QListView::mouseDoubleClickEvent(e);
}

void FileGrid::paintEvent(QPaintEvent* e) {
  QListView::paintEvent(e);
  if (!draggingRow_ || dropRow_ < 0) return;
  // Where the dragged row will go.
  const QRect target = visualRect(model_->index(dropRow_, kColumnMainImage));
  QPainter p(viewport());
  p.setPen(QPen(kSelection, 2));
  // Moving down draws the line under the target row and moving up draws it over it, matching where
  // the row lands; for example, pressed row 1 with drop row 3 draws the line at row 3's bottom.
  const int y = dropRow_ > pressedRow_ ? target.bottom() : target.top() + 1;
  p.drawLine(target.left(), y, target.right(), y);
}

}  // namespace convert
