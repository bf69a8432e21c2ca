/*
 * Builds the help button's popup menu. Each link entry opens one BrandingConfig string with the
 * desktop shell, and the last entry calls the given about callback. The link lambda names that
 * string through a pointer to member, so the field is read when the entry is chosen, not when the
 * menu is built.
 */
#include "app/mainwindow/HelpMenu.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include "appcore/DesktopShell.h"
#include "appcore/NamedAction.h"
#include "appcore/QtText.h"

namespace app {

QMenu* CreateHelpMenu(QWidget* window, const BrandingConfig& branding,
                      const std::function<void()>& about) {
  auto* menu = new QMenu(window);
  menu->setObjectName("PopupMenuHelp");
  // Each entry is an action added to the window through AddNamedAction and then placed in the
  // menu, so the window takes its shortcut (F1 for the help content) even while the menu is
  // closed.
  auto add = [window, menu](const char* name, const char* text, const QKeySequence& key = {}) {
    QAction* action = AddNamedAction(window, name, q(text), key);
    menu->addAction(action);
    return action;
  };
  auto link = [&](const char* name, const char* text, const std::string BrandingConfig::*member,
                  const QKeySequence& key = {}) {
    QObject::connect(add(name, text, key), &QAction::triggered, window,
                     [&branding, member] { OpenWithShell(branding.*member); });
  };
  link("ActionHelpContent", "帮助内容", &BrandingConfig::HelpContectLink, QKeySequence(Qt::Key_F1));
  link("ActionHowTosTutorialVideos", "使用教程视频", &BrandingConfig::HelpHowTosTutorialVideosLink);
  menu->addSeparator();
  link("ActionHomePage", "主页", &BrandingConfig::HelpHomePageLink);
  link("ActionMoreFreeTools", "更多免费工具", &BrandingConfig::HelpMoreFreeToolsLink);
  menu->addSeparator();
  link("ActionCheckforUpdates", "检查更新", &BrandingConfig::HelpCheckForUpdatesLink);
  link("ActionContactTechnicalSupport", "联系技术支持", &BrandingConfig::HelpSupportLink);
  menu->addSeparator();
  QObject::connect(add("ActionAbout", "关于"), &QAction::triggered, window, about);
  return menu;
}

}  // namespace app
