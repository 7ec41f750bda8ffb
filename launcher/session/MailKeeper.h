#pragma once
// The store of the mail a session sends and receives. The folders a session
// opens here stay open, their rows left on disk, until it lets go, so that
// storing a mail costs the same time and memory in a full folder as in an
// empty one; the mail windows read them again once the session has let go.
// The writing and syncing of the folders held runs on a writer thread of the
// keeper's own, in the order given, so that the window goes on answering
// while the disk works; a session waits for a store's end as an event.
// A received mail is acknowledged by the module before it is stored, so one
// that cannot be stored exists nowhere else: it is kept on disk at once and
// stored again after the session, or at the next start.
#include "core/data/MailStore.h"
#include "platform/Handles.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv {

class SessionHost;

// The local time now as "yyyy/mm/dd hh:nn:ss", the date of stored mail.
std::string NowText();

class MailKeeper {
 public:
  MailKeeper();
  ~MailKeeper();
  MailKeeper(const MailKeeper&) = delete;
  MailKeeper& operator=(const MailKeeper&) = delete;

  // Called on the writer thread once a job has ended and the count of posted
  // messages has moved on (a wait for the module's messages wakes by that):
  // wakes an event loop that waits for something else.
  void SetWake(std::function<void()> wake);

  // Opens the folder for this session's mail unless it is open already, and
  // holds it; false when mail cannot be stored there (LastMailStoreError
  // tells why).
  bool OpenFolder(const std::string& folder, const RetryPolicy& retry);
  bool Holds(const std::string& folder) const;
  // The folder held, for jobs of the writer; null when none is held.
  MailFolder* Held(const std::string& folder) const;
  // Stores a mail in the folder (one not held is opened for this mail
  // alone) on the writer thread and waits for it, calling retry.waiting
  // meanwhile; false when it could not be stored (LastMailStoreError tells
  // why).
  bool Store(const std::string& folder, const std::string& text, const std::vector<std::string>& row,
             const RetryPolicy& retry);
  // Waits for every job, then lets go of the open folders.
  void Release();

  // A job for the writer thread, after those given before it: true when it
  // did its work, else LastMailStoreError (on the writer thread) tells why.
  using Job = std::function<bool()>;
  uint64_t Submit(Job job);
  // Stores a mail on the writer thread: a folder held (and still open)
  // takes it as it is, any other is opened for this mail alone with the
  // policy's tries.
  uint64_t SubmitStore(const std::string& folder, std::string text, std::vector<std::string> row,
                       const RetryPolicy& retry = {});
  // The store of a job: into held where it is open, else into the folder
  // opened for this mail alone.
  static bool StoreIn(MailFolder* held, const std::string& folder, const std::string& text,
                      const std::vector<std::string>& row, const RetryPolicy& retry = {});
  // Whether the job has ended; its result and failure then, taken once.
  bool Finished(uint64_t ticket, bool& ok, MailStoreError& error);
  // Until a job ends or the time has passed.
  void WaitForAnEnd(std::chrono::milliseconds timeout);

  // Stores a received mail in the folder; one that cannot be stored is
  // reported and kept on disk outside the mail folder (MailSpool.h), in
  // memory only where that fails too: false then. An empty text (nothing, or
  // a handset sample the filter dropped) stores nothing.
  bool StoreReceived(SessionHost& host, const std::string& folder, const std::string& text,
                     const std::vector<std::string>& row, const RetryPolicy& retry);
  // After the session: lets go of the folders and tries the kept mails again,
  // those of earlier sessions and runs too; those that still fail stay kept.
  void StoreKept(const RetryPolicy& retry);
  // The mails kept, in memory or on disk.
  size_t KeptCount() const;

 private:
  struct KeptMail {
    std::string folder, text;
    std::vector<std::string> row;
  };
  struct Outcome {
    bool ok = false;
    MailStoreError error;
  };
  void Run();
  // Waits for the job's end, calling waiting (where given) every few
  // milliseconds meanwhile.
  Outcome Await(uint64_t ticket, const std::function<void()>& waiting);

  std::vector<KeptMail> kept_;
  // Touched by the writer thread only while a job of it runs; the map itself
  // changes on the session's thread only, while no job runs.
  std::map<std::string, std::unique_ptr<MailFolder>> open_;

  mutable std::mutex mutex_;
  std::condition_variable work_, ended_;
  std::deque<std::pair<uint64_t, Job>> jobs_;
  std::map<uint64_t, Outcome> finished_;
  uint64_t nextTicket_ = 1;
  bool running_ = false, stop_ = false;
  std::function<void()> wake_;
  std::thread writer_;
  HWND32 wakeWindow_ = 0;  // a message to it moves the count of posted messages on
};

}  // namespace qv
