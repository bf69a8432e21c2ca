#pragma once
// An action of a window or page, found by its objectName (tests, scripts) and with its
// key working anywhere in the window while its widget shows.

#include <QAction>
#include <QKeySequence>
#include <QWidget>

namespace app {

inline QAction* AddNamedAction(QWidget* owner, const char* name, const QString& text,
                               const QKeySequence& key = {}) {
  auto* action = new QAction(text, owner);
  action->setObjectName(name);
  if (!key.isEmpty()) {
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
  }
  owner->addAction(action);
  return action;
}

}  // namespace app
