#include "launcher/session/MailKeeper.h"

#include "core/data/HandsetExchange.h"
#include "launcher/session/MailSpool.h"
#include "launcher/session/Session.h"
#include "platform/Cp932.h"
#include "platform/Paths.h"

#include <ctime>

namespace qv {

std::string NowText() { return FormatHandsetDate({}, std::time(nullptr)); }

MailKeeper::MailKeeper() : wakeWindow_(RegisterWindow([](uint32_t, uintptr_t, intptr_t) {})) {}

MailKeeper::~MailKeeper() {
  Release();
  UnregisterWindow(wakeWindow_);
}

void MailKeeper::SetWake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

bool MailKeeper::OpenFolder(const std::string& folder, const RetryPolicy& retry) {
  // The writer may have closed a folder after a failure: not while it runs.
  {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return jobs_.empty() && !running_; });
  }
  auto& open = open_[folder];
  if (open && open->IsOpen()) return true;
  open = std::make_unique<MailFolder>();
  // Room for a mail is tried too: a full disk only shows when bytes go out.
  if (open->OpenToAppend(folder, retry) && open->HasRoomFor(kRoomForMail)) return true;
  open_.erase(folder);
  return false;
}

bool MailKeeper::Holds(const std::string& folder) const { return open_.count(folder) > 0; }

MailFolder* MailKeeper::Held(const std::string& folder) const {
  const auto it = open_.find(folder);
  return it == open_.end() ? nullptr : it->second.get();
}

uint64_t MailKeeper::Submit(Job job) {
  std::lock_guard lock(mutex_);
  if (!writer_.joinable()) {
    stop_ = false;
    writer_ = std::thread([this] { Run(); });
  }
  const uint64_t ticket = nextTicket_++;
  jobs_.emplace_back(ticket, std::move(job));
  work_.notify_one();
  return ticket;
}

bool MailKeeper::StoreIn(MailFolder* held, const std::string& folder, const std::string& text,
                         const std::vector<std::string>& row, const RetryPolicy& retry) {
  std::string id;
  // A failed store closes the folder: the next mail opens it for itself.
  if (held && held->IsOpen()) return StoreMessage(*held, text, row, id);
  return AddMessageToFolder(folder, text, row, id, retry);
}

uint64_t MailKeeper::SubmitStore(const std::string& folder, std::string text, std::vector<std::string> row,
                                 const RetryPolicy& retry) {
  // The writer waits for a folder's files without a window to keep alive.
  return Submit([held = Held(folder), folder, text = std::move(text), row = std::move(row),
                 retry = RetryPolicy{retry.tries, retry.interval, {}}] {
    return StoreIn(held, folder, text, row, retry);
  });
}

void MailKeeper::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    if (jobs_.empty()) return;
    auto [ticket, job] = std::move(jobs_.front());
    jobs_.pop_front();
    running_ = true;
    lock.unlock();
    Outcome outcome;
    outcome.ok = job();
    // This thread's failure goes back with the result.
    if (!outcome.ok) outcome.error = LastMailStoreError();
    lock.lock();
    finished_[ticket] = std::move(outcome);
    running_ = false;
    const std::function<void()> wake = wake_;
    lock.unlock();
    ended_.notify_all();
    PostMessage(wakeWindow_, 0, 0, 0);
    if (wake) wake();
    lock.lock();
  }
}

bool MailKeeper::Finished(uint64_t ticket, bool& ok, MailStoreError& error) {
  std::lock_guard lock(mutex_);
  const auto it = finished_.find(ticket);
  if (it == finished_.end()) return false;
  ok = it->second.ok;
  error = std::move(it->second.error);
  finished_.erase(it);
  return true;
}

void MailKeeper::WaitForAnEnd(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  ended_.wait_for(lock, timeout);
}

MailKeeper::Outcome MailKeeper::Await(uint64_t ticket, const std::function<void()>& waiting) {
  std::unique_lock lock(mutex_);
  const auto ended = [this, ticket] { return finished_.count(ticket) > 0; };
  // A store that ends at once leaves the caller's events alone.
  while (!ended_.wait_for(lock, std::chrono::milliseconds(10), ended)) {
    if (!waiting) {
      ended_.wait(lock, ended);
      break;
    }
    lock.unlock();
    waiting();
    lock.lock();
  }
  Outcome outcome = std::move(finished_[ticket]);
  finished_.erase(ticket);
  return outcome;
}

bool MailKeeper::Store(const std::string& folder, const std::string& text, const std::vector<std::string>& row,
                       const RetryPolicy& retry) {
  // A folder the session holds takes the mail as it is; any other is opened
  // for this mail alone, so that the mail windows can read it right after.
  // Either way the writer writes and syncs it, and the caller keeps its
  // window alive meanwhile as it does while a folder is held elsewhere.
  const Outcome outcome = Await(SubmitStore(folder, text, row, retry), retry.waiting);
  // A writer started for this mail alone ends with it.
  if (open_.empty()) Release();
  if (!outcome.ok) SetLastMailStoreError(outcome.error);
  return outcome.ok;
}

void MailKeeper::Release() {
  {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return jobs_.empty() && !running_; });
    stop_ = true;
  }
  work_.notify_all();
  if (writer_.joinable()) writer_.join();
  // Results not yet taken stay: a store waiting further out takes its own.
  open_.clear();
}

bool MailKeeper::StoreReceived(SessionHost& host, const std::string& folder, const std::string& text,
                               const std::vector<std::string>& row, const RetryPolicy& retry) {
  if (text.empty()) return false;
  if (Store(folder, text, row, retry)) return true;
  const std::string failure = MailStoreFailureText(Sjis("受信したメールを保存できませんでした。"));
  // On disk at once, outside the mail folder: a mail that only this process
  // held would go with it.
  if (SpoolMail(folder, text, row)) {
    host.ReportMessage(failure + "\r\n" + Sjis("メールは") + ShownPath(MailSpoolFolder()) +
                           Sjis("に残しました。通信の後または次の起動時にもう一度保存します。"),
                       true);
    return false;
  }
  kept_.push_back({folder, text, row});
  host.ReportMessage(failure + "\r\n" + Sjis("通信の後でもう一度保存します。"), true);
  return false;
}

void MailKeeper::StoreKept(const RetryPolicy& retry) {
  std::erase_if(kept_, [this, &retry](const KeptMail& mail) { return Store(mail.folder, mail.text, mail.row, retry); });
  // Those that still fail go on disk after all, where the next start finds them.
  std::erase_if(kept_, [](const KeptMail& mail) { return SpoolMail(mail.folder, mail.text, mail.row); });
  // The folders are let go first: the kept mails open them afresh.
  Release();
  StoreSpooledMails(retry);
}

size_t MailKeeper::KeptCount() const { return kept_.size() + SpooledMailCount(); }

}  // namespace qv
