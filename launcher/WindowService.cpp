/*
 * Runs the GUI thread's event loop for a bounded span, ending early once the caller's woken
 * predicate holds. In Everything mode a precise single-shot timer marks the deadline. In
 * NothingNew mode timers and user input are excluded, so a helper thread wakes the dispatcher at
 * the deadline instead. While any NothingNew wait runs, g_holding is nonzero and HoldModuleEvent
 * stores events in Held(); the outermost wait reposts them when it ends.
 */
#include "launcher/WindowService.h"

#include "core/ui/WindowHandle.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

// GUI thread only.
int g_holding = 0;
// A posted message copied out so it can be reposted later; target is a QPointer, so a receiver
// deleted meanwhile reads as null.
struct HeldEvent {
  QPointer<QObject> target;
  uint32_t msg;
  uintptr_t wParam;
  intptr_t lParam;
};
std::vector<HeldEvent>& Held() {
  static std::vector<HeldEvent> held;
  return held;
}

// Wakes the GUI thread's event loop when the deadline has come: with its
// timers left alone nothing else in the loop would.
class DeadlineWaker {
 public:
  explicit DeadlineWaker(Clock::time_point until) : dispatcher_(QAbstractEventDispatcher::instance()) {
    thread_ = std::thread([this, until] {
      std::unique_lock lock(mutex_);
      // wait_until returns false only when the deadline passed with over_ still false, so a waker
      // destroyed early never wakes the loop.
      if (!ended_.wait_until(lock, until, [this] { return over_; }) && dispatcher_) dispatcher_->wakeUp();
    });
  }
  ~DeadlineWaker() {
    {
      std::lock_guard lock(mutex_);
      over_ = true;
    }
    ended_.notify_all();
    thread_.join();
  }

 private:
  QAbstractEventDispatcher* dispatcher_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool over_ = false;
  std::thread thread_;
};

}  // namespace

void ServeWindows(std::chrono::milliseconds span, Serving serving, const std::function<bool()>& woken) {
  // An empty woken function counts as never woken.
  auto isWoken = [&woken] { return woken && woken(); };
  if (serving == Serving::Everything) {
    bool due = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, [&due] { due = true; });
    deadline.start(span);
    while (!due && !isWoken()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return;
  }
  const Clock::time_point until = Clock::now() + span;
  ++g_holding;
  {
    DeadlineWaker waker(until);
    while (Clock::now() < until && !isWoken())
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::X11ExcludeTimers |
                                      QEventLoop::WaitForMoreEvents);
  }
  // With nested waits, only the outermost one releases the held events.
  if (--g_holding > 0) return;
  // The input kept back is handed on at the loop's next round, which only
  // looks at the window system when woken.
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) dispatcher->wakeUp();
  std::vector<HeldEvent> held;
  held.swap(Held());
  // Events are reposted in arrival order, and targets deleted during the wait are skipped.
  for (const HeldEvent& e : held)
    if (e.target) QCoreApplication::postEvent(e.target, new PostedMessageEvent(e.msg, e.wParam, e.lParam));
}

void WakeWindows() {
  if (QCoreApplication* app = QCoreApplication::instance())
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(app->thread())) dispatcher->wakeUp();
}

bool HoldModuleEvent(QObject* target, const PostedMessageEvent& event) {
  if (g_holding == 0) return false;
  Held().push_back({target, event.msg, event.wParam, event.lParam});
  return true;
}

}  // namespace qv
