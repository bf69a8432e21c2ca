#pragma once
// Checks of a window as a keyboard user meets it: the Tab chain (each control reached
// once, each showing that it has the focus).

#include <QImage>
#include <QWidget>
#include <string>
#include <vector>

namespace mwtest {

// The controls below `root` a person can reach with Tab: shown, enabled, taking the focus
// by Tab, in `root`'s window (not the widgets a control keeps inside itself).
std::vector<QWidget*> TabReachableControls(QWidget* root);

struct TabStop {
  QWidget* widget = nullptr;
  QImage focused;    // the widget as it looked with the focus
  QImage unfocused;  // and once the focus had moved on
};

// Presses Tab (Shift+Tab when `backwards`) from the focused control until the focus comes
// back to it: every widget that had the focus, in order, starting with the focused one,
// each grabbed with and without the focus. The same control has the focus at the end.
std::vector<TabStop> WalkTabChain(bool backwards = false, int limit = 80);

// The stops whose widget looks the same with and without the focus ("name" each).
std::vector<std::string> StopsWithoutVisibleFocus(const std::vector<TabStop>& stops);

// A widget's object name, or its class name when it has none.
std::string WidgetName(const QWidget* w);

}  // namespace mwtest
