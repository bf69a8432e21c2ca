/*
 * Serves a run's rows to Qt views by calling the Source callbacks on every request; nothing is
 * cached, so the run must call Reset or RowChanged after its rows change, or views keep showing
 * the old text.
 */
#include "appcore/RunListModel.h"

#include "appcore/QtText.h"

namespace app {

RunListModel::RunListModel(Source source, QObject* parent)
    : QAbstractTableModel(parent), source_(std::move(source)) {}

int RunListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : source_.rowCount();
}

int RunListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : source_.columns;
}

QVariant RunListModel::data(const QModelIndex& index, int role) const {
  // Checks the row against the run's current count, so an index a view held from before the rows
  // shrank gets nothing.
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= source_.columns)
    return {};
  if (role == Qt::DisplayRole || (source_.toolTips && role == Qt::ToolTipRole))
    return q(source_.cell(index.row(), index.column()));
  return {};
}

QVariant RunListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= source_.columns)
    return {};
  return q(source_.caption(section));
}

void RunListModel::Reset() {
  beginResetModel();
  endResetModel();
  // A model reset does not announce new captions, so the header is told separately.
  emit headerDataChanged(Qt::Horizontal, 0, source_.columns - 1);
}

void RunListModel::RowChanged(int row) {
  if (row < 0 || row >= rowCount()) return;
  emit dataChanged(index(row, 0), index(row, source_.columns - 1));
}

}  // namespace app
