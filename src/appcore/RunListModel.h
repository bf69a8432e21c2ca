#pragma once
// A run's list (the conversions of step 3, the downloads of step 6) as a Qt table over the
// run's own rows: the view asks, the model reads the run. The run says when everything
// changed (Reset) or one row did (RowChanged).

#include <QAbstractTableModel>
#include <functional>
#include <string>

namespace app {

class RunListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  struct Source {
    int columns = 0;
    std::function<int()> rowCount;
    std::function<std::string(int row, int column)> cell;
    std::function<std::string(int column)> caption;
    // The cells also give their text as a tool tip (for texts wider than the column).
    bool toolTips = false;
  };

  explicit RunListModel(Source source, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  // Rows and captions may all have changed.
  void Reset();
  void RowChanged(int row);

 private:
  Source source_;
};

}  // namespace app
