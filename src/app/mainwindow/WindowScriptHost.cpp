/*
 * CreateWindowScriptHost builds a script host tied to the window, adding the "Form" component
 * scriptlet and a host scriptlet whose two text callbacks both forward to onText.
 */
#include "app/mainwindow/WindowScriptHost.h"

#include "core/Messages.h"
#include "script/ComponentScriptlet.h"
#include "script/CustomScript.h"
#include "script/HostScriptlet.h"

namespace app {

std::unique_ptr<script::TJavaScript> CreateWindowScriptHost(
    QWidget* window, std::function<void(const QString&)> onText) {
  auto host = std::make_unique<script::TJavaScript>();
  host->WindowHandle = window;
  host->AddScriptlet(script::CreateComponentScriptlet(window, "Form"));
  // The same forwarder serves both callbacks, dropping the scriptlet and passing only the text.
  auto toParser = [onText](script::THostScriptlet&, const QString& text) { onText(text); };
  host->AddScriptlet(script::CreateHostScriptlet(toParser, toParser));
  host->OnError = [](script::TCustomScript&, const script::TScriptError& error) {
    // The line is shown plus one, so a Line of 0 is reported as 1.
    core::Messages::Error("错误：行号 " + std::to_string(error.Line + 1) + ", " +
                          error.Description.toStdString());
  };
  return host;
}

}  // namespace app
