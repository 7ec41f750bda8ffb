#pragma once
// The open compose windows and mail viewers of the plug-in, as the list window
// and the plug-in's CloseForm see them. Each such window derives from
// TMailWindow, which keeps it in the plug-in's list while it exists.
#include "core/data/MailStore.h"

#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QWidget;

namespace qv {

class TMailWindow {
 public:
  TMailWindow(const TMailWindow&) = delete;
  TMailWindow& operator=(const TMailWindow&) = delete;

  virtual QWidget* Window() = 0;
  // A compose window (TfrmMailSend) rather than a viewer (TfrmMailReceive).
  virtual bool IsComposeWindow() const = 0;
  // The stored mail the window shows or edits: its folder and id (empty for
  // a new mail).
  virtual std::string MailId() const = 0;
  virtual std::string FolderName() const = 0;
  virtual void SetFolderName(std::string_view folder) = 0;

 protected:
  TMailWindow();
  virtual ~TMailWindow();
};

// Every open mail window, oldest first.
std::vector<TMailWindow*> OpenMailWindows();
// The window that shows the mail with this folder and id, or null.
TMailWindow* FindOpenWindow(std::string_view folder, std::string_view id);
// Every window whose folder is oldName gets newName.
void RenameFolderInWindows(std::string_view oldName, std::string_view newName);
// Tells why the mail store refused what a window asked of it: what could not
// be done, the path and the cause. A folder that another window or program
// holds (through every try) is passed over silently when quietWhenBusy.
void TellStoreFailure(QWidget* parent, std::string_view what, bool quietWhenBusy = false);
// A folder's name as a CP932 message names it: one whose file name has no
// CP932 form by its file name.
std::string FolderText(const std::string& name);
// Waits for a folder that another window or program holds, try by try as
// the store's retries do (30 tries of 1 s), each wait in the event loop: the
// window paints meanwhile, and the label (if any) names the folder waited for
// until the wait ends. User input waits too, so that nothing else starts on
// the folders in the middle of an operation. Timers and the host's notices
// still run: see FolderWaitUnderWay.
class FolderWait {
 public:
  FolderWait(QLabel* label, std::string folderText);
  // A window without a status line says it in its caption instead.
  FolderWait(QWidget* window, std::string folderText);
  ~FolderWait();
  FolderWait(const FolderWait&) = delete;
  FolderWait& operator=(const FolderWait&) = delete;
  const RetryPolicy& Retry() const { return retry_; }

 private:
  explicit FolderWait(std::string folderText);
  friend bool FolderWaitUnderWay(const QWidget* window);
  QPointer<QWidget> owner_;  // the window that waits
  QPointer<QLabel> label_;
  QPointer<QWidget> window_;
  QString shown_;
  bool told_ = false;
  RetryPolicy retry_;
};
// Whether a folder wait of this window (one naming the folder in its caption
// or in one of its labels) is under way. What the event loop runs meanwhile
// must leave alone what the waiting operation goes on with.
bool FolderWaitUnderWay(const QWidget* window);
// Runs then from the event loop once no folder wait of the window is under
// way; nothing when the window is gone by then.
void AfterFolderWaits(QWidget* window, std::function<void()> then);
// Tests shorten the waits.
void SetFolderWaitForTesting(int tries, std::chrono::milliseconds interval);

// Asks every compose window, oldest first, to close (each asks its own
// unsaved-changes question); the first refusal stops and answers false.
bool CloseComposeWindows();

}  // namespace qv
