#pragma once
// The help button's menu: the edition's links (help, tutorials, home page, more tools,
// updates, support) and the about box. Its actions are the window's, so F1 works on every
// page.

#include <functional>

#include "appcore/Branding.h"

class QMenu;
class QWidget;

namespace app {

// `branding` is read when an entry is chosen, so it may be filled after this; it must
// outlive the window.
QMenu* CreateHelpMenu(QWidget* window, const BrandingConfig& branding,
                      const std::function<void()>& about);

}  // namespace app
