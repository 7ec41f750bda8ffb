/*
 * Keeps process-wide lists of the live mail windows and of the live folder waits, each object
 * adding itself on construction and removing itself on destruction. A FolderWait gives the mail
 * store a RetryPolicy whose waiting callback runs one nested event loop per try, and the first try
 * swaps a label's text or the window caption for a waiting message. The destructor puts the old
 * text back. It then runs the callbacks that AfterFolderWaits queued for windows that no longer
 * have a wait under way. Callbacks for windows with a wait still running stay queued for a later
 * destructor.
 */
#include "plugins/mail/MailWindows.h"

#include "core/data/MailStore.h"
#include "core/ui/Dialogs.h"
#include "core/ui/QtText.h"
#include "platform/Cp932.h"
#include "platform/Paths.h"

#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace qv {
namespace {

std::vector<TMailWindow*>& Windows() {
  static std::vector<TMailWindow*> windows;
  return windows;
}

struct FolderWaitTimes {
  int tries = 30;
  std::chrono::milliseconds interval{1000};
};
FolderWaitTimes& WaitTimes() {
  static FolderWaitTimes times;
  return times;
}

std::vector<FolderWait*>& LiveWaits() {
  static std::vector<FolderWait*> waits;
  return waits;
}

struct AfterWaits {
  QPointer<QWidget> window;
  std::function<void()> then;
};
std::vector<AfterWaits>& Afters() {
  static std::vector<AfterWaits> afters;
  return afters;
}

}  // namespace

TMailWindow::TMailWindow() { Windows().push_back(this); }

TMailWindow::~TMailWindow() {
  auto& windows = Windows();
  windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
}

std::vector<TMailWindow*> OpenMailWindows() { return Windows(); }

TMailWindow* FindOpenWindow(std::string_view folder, std::string_view id) {
  for (TMailWindow* w : Windows())
    if (w->FolderName() == folder && w->MailId() == id) return w;
  return nullptr;
}

void RenameFolderInWindows(std::string_view oldName, std::string_view newName) {
  for (TMailWindow* w : Windows())
    if (w->FolderName() == oldName) w->SetFolderName(newName);
}

void TellStoreFailure(QWidget* parent, std::string_view what, bool quietWhenBusy) {
  // Only a busy fault is ever passed over, and only when asked; every other fault always warns.
  if (quietWhenBusy && LastMailStoreError().fault == MailStoreFault::Busy) return;
  ShowWarning(parent, MailStoreFailureText(what));
}

// A raw name would otherwise show its undecoded bytes; it shows as much as CP932 holds instead.
std::string FolderText(const std::string& name) { return IsRawName(name) ? ShownPath(NativeName(name)) : name; }

FolderWait::FolderWait(QLabel* label, std::string folderText) : FolderWait(std::move(folderText)) {
  label_ = label;
  if (label) owner_ = label->window();
}

FolderWait::FolderWait(QWidget* window, std::string folderText) : FolderWait(std::move(folderText)) {
  window_ = window;
  owner_ = window;
}

FolderWait::FolderWait(std::string folderText) {
  LiveWaits().push_back(this);
  retry_.tries = WaitTimes().tries;
  retry_.interval = std::chrono::milliseconds(0);  // spent in the loop below
  retry_.waiting = [this, interval = WaitTimes().interval, text = std::move(folderText)] {
    // Only the first try saves and replaces the text, so shown_ keeps the original text rather
    // than the waiting message.
    if (!told_) {
      told_ = true;
      const QString waiting = ToQString(Sjis("「") + text + Sjis("」の使用が終わるのを待っています"));
      if (label_) {
        shown_ = label_->text();
        label_->setText(waiting);
      } else if (window_) {
        shown_ = window_->windowTitle();
        window_->setWindowTitle(shown_ + QStringLiteral(" - ") + waiting);
      }
    }
    QEventLoop loop;
    QTimer::singleShot(interval, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  };
}

FolderWait::~FolderWait() {
  auto& live = LiveWaits();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  // Text is put back only if a try changed it; a label or window freed meanwhile is null through
  // its QPointer and skipped.
  if (told_) {
    if (label_) label_->setText(shown_);
    if (window_) window_->setWindowTitle(shown_);
  }
  auto& afters = Afters();
  for (auto it = afters.begin(); it != afters.end();) {
    // This wait has already left the live list, so FolderWaitUnderWay sees only the other waits;
    // entries whose window is gone are dropped without running.
    if (it->window && FolderWaitUnderWay(it->window)) {
      ++it;
      continue;
    }
    // Queued: the operation that waited finishes first.
    if (it->window) QTimer::singleShot(0, it->window.data(), std::move(it->then));
    it = afters.erase(it);
  }
}

bool FolderWaitUnderWay(const QWidget* window) {
  const auto& live = LiveWaits();
  // A null window answers false, and a wait whose owner has been freed holds null, so it matches
  // no window.
  return window && std::any_of(live.begin(), live.end(), [window](const FolderWait* w) { return w->owner_.data() == window; });
}

void AfterFolderWaits(QWidget* window, std::function<void()> then) {
  if (!window) return;
  // With no wait under way the callback still goes through the event loop, so it never runs inside
  // the caller.
  if (FolderWaitUnderWay(window))
    Afters().push_back({window, std::move(then)});
  else
    QTimer::singleShot(0, window, std::move(then));
}

void SetFolderWaitForTesting(int tries, std::chrono::milliseconds interval) { WaitTimes() = {tries, interval}; }

bool CloseComposeWindows() {
  // A copy: a window that closes may free itself and leave the list.
  for (TMailWindow* w : OpenMailWindows()) {
    auto& live = Windows();
    // A window freed by an earlier close is no longer in the live list and is skipped before it is
    // touched.
    if (std::find(live.begin(), live.end(), w) == live.end() || !w->IsComposeWindow()) continue;
    // close() runs the window's own unsaved-changes question; a window that
    // agrees is closed and asks no more.
    if (!w->Window()->close()) return false;
  }
  return true;
}

}  // namespace qv
