#include "launcher/LauncherWindows.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QTranslator>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

namespace qv {

namespace {

// LC_ALL as the user had it while the application was being made.
std::optional<std::string>& SavedLcAll() {
  static std::optional<std::string> saved;
  return saved;
}
bool& LcAllReplaced() {
  static bool replaced = false;
  return replaced;
}

// Qt names a folder's type with a text of its own that its Japanese
// translations lack; the system's type database has a name for folders.
class SystemTypeNames : public QTranslator {
 public:
  using QTranslator::QTranslator;
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* source, const char* disambiguation, int n) const override {
    (void)disambiguation;
    (void)n;
    if (qstrcmp(context, "QAbstractFileIconProvider") != 0 && qstrcmp(context, "QFileIconProvider") != 0) return {};
    const char* mime = qstrcmp(source, "Folder") == 0     ? "inode/directory"
                       : qstrcmp(source, "Shortcut") == 0 ? "inode/symlink"
                                                          : nullptr;
    if (!mime) return {};
    const QString comment = QMimeDatabase().mimeTypeForName(QString::fromLatin1(mime)).comment();
    // Without a Japanese name the database answers in English: Qt's own text then.
    return comment == QString::fromLatin1(source) ? QString() : comment;
  }
};

}  // namespace

void JapaneseLocale::BeforeApplication() {
  if (LcAllReplaced()) return;
  const char* all = std::getenv("LC_ALL");
  SavedLcAll() = all ? std::optional<std::string>(all) : std::nullopt;
  // Read only by Qt while the application is made; the C library gets the
  // user's own locale back afterwards.
  ::setenv("LC_ALL", "ja_JP.UTF-8", 1);
  LcAllReplaced() = true;
}

void JapaneseLocale::UseJapaneseLocale() {
  if (LcAllReplaced()) {
    (void)QLocale::system().name();  // read while the environment says Japanese
    if (SavedLcAll())
      ::setenv("LC_ALL", SavedLcAll()->c_str(), 1);
    else
      ::unsetenv("LC_ALL");
    std::setlocale(LC_ALL, "");
    LcAllReplaced() = false;
  }
  QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
  static QTranslator* names = nullptr;
  if (names) return;
  names = new SystemTypeNames(qApp);  // the application owns it
  QCoreApplication::installTranslator(names);
}

bool InstallQtTranslations() {
  static QTranslator* installed = nullptr;
  if (installed) return true;
  auto translator = std::make_unique<QTranslator>(qApp);
  if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return false;
  QCoreApplication::installTranslator(translator.get());
  installed = translator.release();  // the application owns it
  return true;
}

void MakeLauncherWindows(std::unique_ptr<TfrmLaunch>& launch, std::unique_ptr<TfrmConnecting>& connecting,
                         std::unique_ptr<TfrmReceiveMsg>& notice) {
  launch = std::make_unique<TfrmLaunch>();
  connecting = std::make_unique<TfrmConnecting>();
  notice = std::make_unique<TfrmReceiveMsg>();
  launch->SetSessionDialog(connecting.get());
  launch->SetNoticeWindow(notice.get());
}

void EndLauncherWindows(std::unique_ptr<TfrmLaunch>& launch, std::unique_ptr<TfrmConnecting>& connecting,
                        std::unique_ptr<TfrmReceiveMsg>& notice) {
  notice.reset();
  connecting.reset();
  launch.reset();
}

}  // namespace qv
