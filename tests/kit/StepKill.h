#pragma once
// A child process killed with SIGKILL right after the k-th step of the
// crash-safe writers (write, flush, rename, folder flush: see FileSteps.h),
// for walking a change through a kill at every step: k = 1, 2, ... until the
// child ends by itself.
#include "platform/FileUtil.h"

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace qvtest {

struct StepKillResult {
  bool waited = false;     // the child was forked and reaped
  bool killed = false;     // killed at the step: the change was cut there
  bool succeeded = false;  // ended by itself, body true
  int status = 0;          // waitpid's status of the child (exit code 0, or 1 when body was false)
};

// Runs body in a child that dies right after the first step that kill
// accepts.
inline StepKillResult RunKilledWhen(const std::function<bool()>& body,
                                    const std::function<bool(const qv::FileStep&)>& kill) {
  const pid_t child = ::fork();
  if (child == 0) {
    qv::WatchFileSteps([&kill](const qv::FileStep& step) {
      if (kill(step)) ::raise(SIGKILL);
    });
    const bool ok = body();
    ::_exit(ok ? 0 : 1);
  }
  StepKillResult result;
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return result;
  result.waited = true;
  result.status = status;
  result.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  result.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

// The same, dying after its step-th step (never with step 0).
inline StepKillResult RunKilledAtStep(const std::function<bool()>& body, int step) {
  int taken = 0;
  return RunKilledWhen(body, [&taken, step](const qv::FileStep&) { return ++taken == step; });
}

}  // namespace qvtest
