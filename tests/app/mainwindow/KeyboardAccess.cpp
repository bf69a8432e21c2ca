#include "KeyboardAccess.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QTest>

namespace mwtest {

std::string WidgetName(const QWidget* w) {
  if (!w) return "(none)";
  const QString name = w->objectName();
  return (name.isEmpty() ? QString(w->metaObject()->className()) : name).toStdString();
}

std::vector<QWidget*> TabReachableControls(QWidget* root) {
  std::vector<QWidget*> found;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (w->window() != root->window() || !w->isVisible() || !w->isEnabled()) continue;
    if ((w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus || w->focusProxy()) continue;
    // Parts of a control (a combo box's edit, a view's viewport) are not stops of their own.
    bool insideControl = false;
    for (QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget()) {
      if (qobject_cast<QComboBox*>(p) || qobject_cast<QAbstractItemView*>(p)) insideControl = true;
    }
    if (!insideControl) found.push_back(w);
  }
  return found;
}

std::vector<TabStop> WalkTabChain(bool backwards, int limit) {
  const Qt::KeyboardModifiers modifiers = backwards ? Qt::ShiftModifier : Qt::NoModifier;
  std::vector<TabStop> stops;
  QWidget* start = QApplication::focusWidget();
  QWidget* current = start;
  for (int i = 0; i < limit && current; ++i) {
    QTest::keyClick(current, Qt::Key_Tab, modifiers);
    QApplication::processEvents();
    QWidget* next = QApplication::focusWidget();
    if (next == current) break;  // nowhere else to go
    // Grabbed once a key has moved the focus: styles draw the keyboard's focus only then.
    stops.push_back({next, next->grab().toImage(), {}});
    current = next;
    if (current == start) break;
  }
  // The start was reached last; it is the first stop of the round.
  if (!stops.empty() && stops.back().widget == start) {
    stops.insert(stops.begin(), stops.back());
    stops.pop_back();
  }
  // Each grabbed again while the one after it has the focus.
  for (size_t i = 0; i < stops.size(); ++i) {
    QWidget* other = stops[(i + 1) % stops.size()].widget;
    if (other == stops[i].widget) continue;
    other->setFocus(backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    QApplication::processEvents();
    stops[i].unfocused = stops[i].widget->grab().toImage();
  }
  start->setFocus(backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);  // as it was
  QApplication::processEvents();
  return stops;
}

std::vector<std::string> StopsWithoutVisibleFocus(const std::vector<TabStop>& stops) {
  std::vector<std::string> plain;
  for (const TabStop& s : stops) {
    if (s.unfocused.isNull() || s.focused == s.unfocused) plain.push_back(WidgetName(s.widget));
  }
  return plain;
}

}  // namespace mwtest
