#pragma once
// The window's script host: the window is the script object "Form", Host.Echo and
// Host.Alert hand their text on, and a script error is said in a message box with its
// line number.

#include <QString>
#include <functional>
#include <memory>

class QWidget;
namespace script {
class TJavaScript;
}

namespace app {

std::unique_ptr<script::TJavaScript> CreateWindowScriptHost(
    QWidget* window, std::function<void(const QString&)> onText);

}  // namespace app
