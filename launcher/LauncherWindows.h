#pragma once
// The launcher's main window with its session dialog and notice window, made
// and ended as the program does it.
#include "launcher/QvConnectFRM.h"
#include "launcher/QvLaunchFRM.h"
#include "launcher/QvReceiveMsgFRM.h"

#include <memory>

namespace qv {

// Qt's own texts (the file and colour dialogs, the menus of text fields) in
// Japanese as every other text of the program, whatever the user's locale:
// Qt's translations (qtbase_ja) installed in the application. False when they
// are not to be found (the texts then stay English).
bool InstallQtTranslations();

// Dates, month and day names and the first day of the week in Qt's own
// dialogs in Japanese too. Qt's file dialog dates its files by the system
// locale, which Qt reads from the environment while the application is
// made: BeforeApplication names Japanese for that moment (call it before
// the QApplication), UseJapaneseLocale (after it) puts the environment back
// for the C library, makes Japanese the default locale and names folders as
// the system's type database does in Japanese.
class JapaneseLocale {
 public:
  static void BeforeApplication();
  static void UseJapaneseLocale();
};

void MakeLauncherWindows(std::unique_ptr<TfrmLaunch>& launch, std::unique_ptr<TfrmConnecting>& connecting,
                         std::unique_ptr<TfrmReceiveMsg>& notice);
// In reverse order of creation, the main window last, so that the plug-ins
// and the serial-link module are unloaded after every other window.
void EndLauncherWindows(std::unique_ptr<TfrmLaunch>& launch, std::unique_ptr<TfrmConnecting>& connecting,
                        std::unique_ptr<TfrmReceiveMsg>& notice);

}  // namespace qv
