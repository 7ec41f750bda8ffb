/*
 * Runs the serial-link sessions behind the session dialog. The constructor builds the widgets in a
 * layout of one fixed size. Each show that comes from the program resets the labels and starts a
 * 100 ms one-shot timer. Its handler runs the session for mode_, through a runner set with
 * SetSessionRunner or else RunSessionOfMode. It then stores the kept mail and ends the modal loop
 * with the session's result as the dialog's result. While a session runs, it calls back into the
 * view methods, and its poll consumes the queue that AddEvent fills. Without an attached link and
 * host, the session methods return NothingDone and Poll returns Aborted.
 */
#include "launcher/QvConnectFRM.h"

#include "core/ui/FormPosition.h"
#include "core/ui/QtText.h"
#include "core/ui/QvWait30FRM.h"
#include "controls/AnimationImage.h"
#include "controls/BRVPanelEX.h"
#include "controls/MultiButton.h"
#include "launcher/FormColors.h"
#include "launcher/QvSelectFRM.h"
#include "launcher/WindowService.h"
#include "launcher/session/DirectMailReception.h"
#include "launcher/session/HandsetData.h"
#include "launcher/session/MailSession.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

namespace qv {

namespace {

// One runner for every dialog, held in a function-local static. It stays empty until
// SetSessionRunner, and while it is empty tmrStartTimer runs the dialog's own RunSessionOfMode.
TfrmConnecting::SessionRunner& Runner() {
  static TfrmConnecting::SessionRunner runner;
  return runner;
}

// Waits for a folder that a plug-in window holds keep the windows alive.
RetryPolicy FolderRetry() {
  RetryPolicy retry;
  retry.waiting = [] { QCoreApplication::processEvents(); };
  return retry;
}

}  // namespace

TfrmConnecting::TfrmConnecting(QWidget* parent)
    : QDialog(parent),
      scanAhead_({FixedFolderName(FixedFolder::Received), FixedFolderName(FixedFolder::Sent)}) {
  setObjectName("frmConnecting");
  setWindowTitle(QStringLiteral("VeoQuorvel - 通信中"));
  setAutoFillBackground(true);
  setModal(true);
  // A store ending on the keeper's writer wakes the session's wait.
  keeper_.SetWake(WakeWindows);
  pnlConnect = new TAttachPanel(this);
  pnlConnect->setObjectName("pnlConnect");
  pnlConnect->SetCaption(QStringLiteral("通信中"));
  pnlConnect->setMinimumHeight(44);
  lblTel = new QLabel(this);
  lblTel->setObjectName("lblTel");
  lblCount = new QLabel(this);
  lblCount->setObjectName("lblCount");
  lblSize = new QLabel(this);
  lblSize->setObjectName("lblSize");
  lblSize->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  pbConnect = new QProgressBar(this);
  pbConnect->setObjectName("pbConnect");
  pbConnect->setTextVisible(false);
  pnlWait = new QWidget(this);
  pnlWait->setObjectName("pnlWait");
  aniWait = new TAnimationImage(pnlWait);
  aniWait->setObjectName("aniWait");
  // Two frames side by side; with the start frame skipped, Start shows the
  // other frame and Stop the start frame again.
  aniWait->SetPicture(QImage(QString::fromStdString(FromProgramDir("wait.png").string())));
  aniWait->SetColCount(2);
  aniWait->SetSkipStartPos(true);
  aniWait->setFixedSize(32, 32);
  btnAbort = new TMultiButton(this);
  btnAbort->setObjectName("btnAbort");
  btnAbort->SetCaption(QStringLiteral("中止"));
  btnAbort->setMinimumSize(75, 25);
  connect(btnAbort, &QAbstractButton::clicked, this, [this] { btnAbortClick(); });
  tmrStart = new QTimer(this);
  tmrStart->setObjectName("tmrStart");
  tmrStart->setInterval(100);
  tmrStart->setSingleShot(true);
  connect(tmrStart, &QTimer::timeout, this, [this] { tmrStartTimer(); });

  auto* info = new QGridLayout;
  info->addWidget(lblTel, 0, 0, 1, 2);
  info->addWidget(lblCount, 1, 0);
  info->addWidget(lblSize, 1, 1);
  auto* bottom = new QHBoxLayout;
  auto* waitLayout = new QHBoxLayout(pnlWait);
  waitLayout->setContentsMargins(0, 0, 0, 0);
  waitLayout->addWidget(aniWait);
  bottom->addWidget(pnlWait);
  bottom->addStretch();
  bottom->addWidget(btnAbort);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pnlConnect);
  layout->addLayout(info);
  layout->addWidget(pbConnect);
  layout->addLayout(bottom);
  // One size for every session, with room for all its lines: the window
  // manager then offers no maximising either.
  const QSize hint = sizeHint();
  // The least size is 280 x 170, and each side grows only when the hint asks for more. A hint of
  // 300 x 150 gives 300 x 170.
  setFixedSize(std::max(280, hint.width()), std::max(170, hint.height()));
}

// Destroying the dialog gives the kept mails one last try; any that still fail stay in keeper_.
TfrmConnecting::~TfrmConnecting() { StoreKeptMail(); }

void TfrmConnecting::Attach(SerialLink& link, SessionHost& host) {
  link_ = &link;
  host_ = &host;
}

void TfrmConnecting::SetSessionRunner(SessionRunner runner) { Runner() = std::move(runner); }

void TfrmConnecting::AddEvent(int kind, int code) {
  // Only progress events update lastProgress_, which EndingProgress reads when abort is pressed.
  // Every event, progress or not, is still queued.
  if (kind == kwx::KWX_EV_PROGRESS) lastProgress_ = code;
  events_.Add({static_cast<kwx::EventType>(kind), code});
}

int TfrmConnecting::EndingProgress() const {
  // Progress codes come in tens, one ten for each kind of session; its
  // fifth says that the session is ending.
  const int phase = lastProgress_ > 0 ? lastProgress_ / 10 : 0;
  // A code of 43 is phase 4 and gives 45. A code of 27 (phase 2), or no progress yet, falls back
  // to the mode's code. AcceptDirectMail has none, so it gives 0 and no message.
  if (phase == 1 || (phase >= 3 && phase <= 6)) return phase * 10 + 5;
  switch (mode_) {
    case SessionMode::SendDirectMailOnly:
      return 15;
    case SessionMode::SendQueue:
      return 35;
    case SessionMode::ReceiveMail:
    case SessionMode::AutoReceiveMail:
      return 45;
    case SessionMode::SendAndReceive:
      return 55;
    case SessionMode::ReadHandsetInfo:
    case SessionMode::WriteHandsetInfo:
      return 65;
    case SessionMode::AcceptDirectMail:
      break;
  }
  return 0;
}

void TfrmConnecting::btnAbortClick() {
  // A second click ends here. abort_ is cleared only when tmrStartTimer starts the next session.
  if (abort_) return;
  abort_ = true;
  // The module may take its guard times to hang up: say at once that the
  // session is stopping, and that pressing again does nothing more.
  btnAbort->setEnabled(false);
  const int ending = EndingProgress();
  if (ending > 0 && host_) {
    char id[16];
    // The id is "I" and five digits, so 45 becomes "I00045". The host turns this id into the text
    // shown on the panel.
    std::snprintf(id, sizeof id, "I%05d", ending);
    ShowStatus(host_->ReportMessage(id, false));
  }
}

// Dereferences link_ and host_, so every caller checks both first.
SessionContext TfrmConnecting::Context() { return {*link_, *host_, *this, events_, keeper_, options_}; }

void TfrmConnecting::ShowStatus(const std::string& text) { pnlConnect->SetCaption(ToQString(text)); }

void TfrmConnecting::ShowNumber(const std::string& text) { lblTel->setText(ToQString(text)); }

void TfrmConnecting::ProcessMessages() { QCoreApplication::processEvents(); }

void TfrmConnecting::WaitForModule(uint64_t seen, std::chrono::milliseconds timeout) {
  // The module's events reach the queue through the launcher's handler while
  // the windows are served; the count may pass seen only after that.
  ServeWindows(timeout, Serving::Everything, [this, seen] { return PostedMessageCount() != seen || !events_.Empty(); });
}

void TfrmConnecting::ShowListing(int pages, int mails) {
  // No total is known before the last page: the bar only shows that work goes on.
  pbConnect->setVisible(true);
  pbConnect->setRange(0, 0);
  lblCount->setVisible(true);
  lblCount->setText(QStringLiteral("一覧 %1 ページ  %2 件").arg(pages).arg(mails));
}

void TfrmConnecting::SetProgressMax(int n) {
  // A count of zero or less hides the bar and the count. SetProgress then does nothing, because it
  // returns while the bar is hidden.
  if (n <= 0) {
    pbConnect->setVisible(false);
    lblCount->setVisible(false);
    return;
  }
  pbConnect->setVisible(true);
  lblCount->setVisible(true);
  pbConnect->setRange(0, n);
  pbConnect->setValue(0);
  lblCount->setText(QStringLiteral("0/%1 件").arg(n));
}

void TfrmConnecting::SetProgress(int i, bool pending) {
  if (pbConnect->isHidden()) return;
  const int max = pbConnect->maximum();
  // pending means item i is still being transferred, so the bar shows one less. For example, 3 of
  // 10 pending shows 2 with the text 3/10. An i past max fills the bar to max, or to max - 1 when
  // pending, and clears the count.
  if (i > max) {
    pbConnect->setValue(pending && max > 0 ? max - 1 : max);
    lblCount->clear();
    return;
  }
  pbConnect->setValue(pending && i > 0 ? i - 1 : i);
  lblCount->setText(QStringLiteral("%1/%2 件").arg(i).arg(max));
}

void TfrmConnecting::SetSize(long long n) {
  lblSize->clear();
  if (n <= 0) return;
  lblSize->setText(QStringLiteral("%1Byte").arg(n));
  // Each positive size flips the two-frame animation: from the start frame Start shows the other
  // frame, and otherwise Stop brings the start frame back.
  if (aniWait->ShownFrame() == aniWait->GetStartPos())
    aniWait->Start();
  else
    aniWait->Stop();
}

TfrmConnecting::PollEnd TfrmConnecting::Poll(const std::function<bool(int, int)>& handle,
                                              const std::function<void()>& afterDrain) {
  // With no link or host, the poll ends as Aborted without reading the queue.
  if (!link_ || !host_) return PollEnd::Aborted;
  SessionContext context = Context();
  return qv::Poll(
      context, [&handle](const SerialEvent& e) { return handle(e.kind, e.code); },
      [&afterDrain] {
        if (afterDrain) afterDrain();
        return false;
      });
}

void TfrmConnecting::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only a show from the program itself resets the labels and restarts the timer. A spontaneous
  // one from the window system, such as restoring a minimised window, leaves a running session
  // alone.
  if (event->spontaneous()) return;
  LoadFormPosition(this, kPlaceCentre, 0, "Connect");
  ApplyFormColors(*this, {pnlConnect}, {btnAbort});
  pnlConnect->SetCaption({});
  lblTel->clear();
  // An incoming call shows who calls from the start.
  if (mode_ == SessionMode::AcceptDirectMail && link_) ShowNumber(IncomingCaller(*link_));
  lblSize->clear();
  lblCount->setVisible(false);
  // The session starts from this timer, so it runs inside the event loop of exec after the dialog
  // has been shown.
  tmrStart->start();
}

void TfrmConnecting::done(int result) {
  // The position is saved on every end, under the same "Connect" key that showEvent loads.
  SaveFormPosition(this, "Connect");
  QDialog::done(result);
}

void TfrmConnecting::tmrStartTimer() {
  tmrStart->stop();
  // Events left from before this session are dropped, and the abort flag, the last progress and
  // the button are reset.
  events_.Clear();
  abort_ = false;
  lastProgress_ = 0;
  btnAbort->setEnabled(true);
  SessionResult result = SessionResult::NothingDone;
  // The wait cursor covers the whole session and is restored before the kept mail is stored and
  // the dialog ends.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (Runner()) {
    result = Runner()(*this, mode_);
  } else if (link_ && host_) {
    SessionContext context = Context();
    result = RunSessionOfMode(context, mode_);
  }
  QApplication::restoreOverrideCursor();
  // The kept mails are retried before done, so each session ends with one more try at storing
  // them.
  StoreKeptMail();
  // The SessionResult, as an int, becomes the value that exec returns to the launcher.
  done(static_cast<int>(result));
}

SessionResult TfrmConnecting::RunMailSession(bool send, bool receive, bool autoReceive, bool directOnly) {
  if (!link_ || !host_) return SessionResult::NothingDone;
  SessionContext context = Context();
  return MailSession(context, send, receive, autoReceive, directOnly).Run();
}

SessionResult TfrmConnecting::ReceiveDirectMail() {
  if (!link_ || !host_) return SessionResult::NothingDone;
  SessionContext context = Context();
  // The caller's number is the one showEvent put into lblTel for AcceptDirectMail.
  return DirectMailReception(context, FromQString(lblTel->text())).Run();
}

SessionResult TfrmConnecting::ReadHandsetInfo(int kind) {
  if (!link_ || !host_) return SessionResult::NothingDone;
  SessionContext context = Context();
  return HandsetDataRead(context, kind).Run();
}

SessionResult TfrmConnecting::WriteHandsetInfo(int kind) {
  if (!link_ || !host_) return SessionResult::NothingDone;
  SessionContext context = Context();
  return HandsetDataWrite(context, kind).Run();
}

ContinueAnswer TfrmConnecting::AskContinue() {
  TfrmWait30 wait(this);
  // The 30-second dialog's modal result is taken as the answer.
  return static_cast<ContinueAnswer>(wait.exec());
}

SelectAnswer TfrmConnecting::ChooseMails(const std::vector<std::string>& lines, std::vector<std::string>& chosen) {
  TfrmSelect select(this);
  select.SetLines(lines);
  const int answer = select.exec();
  // chosen is filled from the list's selection whatever the answer, even when the list is
  // cancelled.
  chosen = select.SelectedLines(lines);
  return static_cast<SelectAnswer>(answer);
}

bool TfrmConnecting::StoreReceived(const std::string& folder, const std::string& text,
                                   const std::vector<std::string>& row) {
  // Without a host this returns false, and the mail is not handed to keeper_ at all.
  return host_ && keeper_.StoreReceived(*host_, folder, text, row, FolderRetry());
}

void TfrmConnecting::StoreKeptMail() {
  keeper_.StoreKept(FolderRetry());
}

}  // namespace qv
