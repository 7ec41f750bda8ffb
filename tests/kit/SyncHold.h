#pragma once
// Holds each flush of the crash-safe writers (see FileSteps.h) until another
// thread has served its window twice, for showing that a sync runs off that
// thread: a sync on it would wait for itself. A flush not served within 2 s
// marks the hold blocked and lets it and every later flush through, so that
// such a fault ends soon instead of hanging. Watches while the object lives.
#include "platform/FileUtil.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

namespace qvtest {

class SyncHold {
 public:
  // Holds the flushes of the files hold accepts; every flush without one.
  explicit SyncHold(std::function<bool(const std::filesystem::path&)> hold = {}) {
    // The watcher owns what it waits on: a flush already in it when the
    // hold ends finds it still there.
    qv::WatchFileSteps([state = state_, hold = std::move(hold)](const qv::FileStep& step) {
      if (step.kind != qv::FileStep::Flush || (hold && !hold(step.path)) || state->blocked) return;
      ++state->syncs;
      std::unique_lock lock(state->mutex);
      const int from = state->serves;
      if (!state->served.wait_for(lock, std::chrono::seconds(2), [&] { return state->serves >= from + 2; }))
        state->blocked = true;
    });
  }
  ~SyncHold() { qv::WatchFileSteps({}); }
  SyncHold(const SyncHold&) = delete;
  SyncHold& operator=(const SyncHold&) = delete;

  // Called by the other thread each time it serves its window.
  void Served() {
    {
      std::lock_guard lock(state_->mutex);
      ++state_->serves;
    }
    state_->served.notify_all();
  }
  // A flush waited out the bound: it held the serving thread.
  bool Blocked() const { return state_->blocked; }
  // The flushes held.
  int Syncs() const { return state_->syncs; }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable served;
    int serves = 0;
    std::atomic<bool> blocked{false};
    std::atomic<int> syncs{0};
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace qvtest
