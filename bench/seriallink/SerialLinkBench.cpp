// seriallink_bench: the built Portvine.so against the simulated handset whose
// output is paced to 115200 baud, on the module's real clock.
//   receive: a 64 KB mail body, from kwxAsyncGetEMail to its (1, 2)
//   send:    a 16 KB body, from kwxAsyncSendEMail to its (3, total)
//   wait:    CPU time of the process while a session waits 10 s for the caller
//   ring:    CPU time of the process while ring wait is armed for 10 s
// "seriallink_bench smoke": each of them small (4 KB, 1 KB, 1 s, 1 s), to see
// that it runs.
#include "SessionHarness.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <thread>

using namespace std::chrono;
using seriallinktest::Ev;
using seriallinktest::Session;

namespace {
constexpr int kBaud = 115200;
// Counting ten bits on the line for each byte, 115200 baud carries 11520 bytes a second; both
// transfer rates are reported as a share of this.
constexpr double kLineBytesPerSecond = kBaud / 10.0;
// One byte a write with a 20 ms pause every 100 bytes.
constexpr double kPacedBytesPerSecond = 100 / 0.020;

// User plus system CPU time of the whole process, every thread included, so a wait that spins
// anywhere in the process shows up here.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// The paced simulator offers one mail named "BIG" whose body is built to size bytes; the result is
// true only when the received text equals that body.
bool Receive(size_t size) {
  handsetsim::SimConfig c;
  c.pace = true;
  handsetsim::SimMail m{"BIG", "bench@example.jp", "bench", "2024/01/01 00:00:00", ""};
  m.body = handsetsim::MakeBody(m, size);
  c.mails.push_back(m);
  Session s(c, 1);
  s.param.Baudrate = kBaud;
  s.Init();
  if (!s.api().kwxConnectEMail(1, 0)) return false;
  int step = 0;
  std::string body;
  steady_clock::time_point t0, t1;
  // The first (1, 7) starts the fetch and sets step to 2, so t0 is taken right after the request;
  // the next (1, 7) ends the session, and t1 is taken only at a (1, 2) that follows the request.
  s.Drive([&](const Ev& ev) {
    if (ev == Ev{1, 4}) body += s.TakeBuffer();
    if (ev == Ev{1, 2}) {
      body += s.TakeBuffer();
      if (step == 2) t1 = steady_clock::now();
    }
    if (ev == Ev{1, 7}) {
      if (step == 0) {
        // Drops anything buffered before the request, so the comparison sees only the fetched
        // mail.
        body.clear();
        s.api().kwxAsyncGetEMail("BIG");
        t0 = steady_clock::now();
        step = 2;
      } else {
        s.api().kwxExitEMail();
      }
    }
  }, seconds(120));
  const double secs = duration<double>(t1 - t0).count();
  const double rate = static_cast<double>(size) / secs;
  std::printf("receive %zu bytes: %.2f s, %.0f bytes/s = %.1f%% of the line rate (%.0f bytes/s)%s\n", size, secs, rate,
              100 * rate / kLineBytesPerSecond, kLineBytesPerSecond, body == m.body ? "" : "  [BODY DIFFERS]");
  return body == m.body;
}

// The body is 80-byte lines ending CR LF; for 1024 bytes the breaks fall at 78, 158, … 958, and
// the last two bytes are always CR LF.
bool Send(size_t size) {
  Session s(handsetsim::SimConfig{}, 1);
  s.param.Baudrate = kBaud;
  s.Init();
  std::string body(size, 'x');
  for (size_t i = 78; i < size; i += 80) body[i] = '\r', body[i + 1] = '\n';
  // Makes the body end in CR LF wherever the last 80-byte line break happens to fall.
  body[size - 2] = '\r';
  body[size - 1] = '\n';
  if (!s.api().kwxConnectEMail(0, 1)) return false;
  steady_clock::time_point t0, t1;
  // Timing runs from (1, 1), when the send is issued, to the (3, n) event whose n equals the full
  // size.
  s.Drive([&](const Ev& ev) {
    if (ev == Ev{1, 1}) {
      t0 = steady_clock::now();
      s.api().kwxAsyncSendEMail(body.data(), static_cast<int32_t>(body.size()));
    }
    if (ev == Ev{3, static_cast<int32_t>(size)}) t1 = steady_clock::now();
  }, seconds(120));
  const double secs = duration<double>(t1 - t0).count();
  const double rate = static_cast<double>(size) / secs;
  // Counts as sent only if the simulator accepted exactly one mail, byte for byte the body.
  const bool accepted = s.sim().Record().accepted == std::vector<std::string>{body};
  std::printf("send %zu bytes: %.2f s, %.0f bytes/s = %.1f%% of the prescribed pacing (%.0f bytes/s), %.1f%% of the line rate%s\n",
              size, secs, rate, 100 * rate / kPacedBytesPerSecond, kPacedBytesPerSecond, 100 * rate / kLineBytesPerSecond,
              accepted ? "" : "  [NOT ACCEPTED]");
  return accepted;
}

// The sleep runs inside the callback for the first (1, 7), so the session sits waiting for the
// caller while process CPU is measured against wall time.
bool Wait(int seconds) {
  Session s(handsetsim::SimConfig{}, 1);
  s.Init();
  if (!s.api().kwxConnectEMail(1, 0)) return false;
  bool measured = false;
  s.Drive([&](const Ev& ev) {
    if (ev == Ev{1, 7} && !measured) {
      measured = true;
      const double c0 = CpuSeconds();
      const auto t0 = steady_clock::now();
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      const double cpu = CpuSeconds() - c0;
      const double wall = duration<double>(steady_clock::now() - t0).count();
      std::printf("waiting for the caller %d s: %.3f s CPU = %.2f%% of one core\n", seconds, cpu, 100 * cpu / wall);
      s.api().kwxExitEMail();
    }
  }, std::chrono::seconds(seconds + 60));
  return measured;
}
// Ring wait must reach (1, 9) within 60 s before measuring; the result is true only if (8, 21)
// follows the disconnect within 30 s.
bool RingWait(int seconds) {
  Session s(handsetsim::SimConfig{}, 1);
  s.Init();
  if (!s.api().kwxWaitForRing()) return false;
  if (!s.WaitFor({1, 9}, std::chrono::seconds(60))) return false;
  const double c0 = CpuSeconds();
  const auto t0 = steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double cpu = CpuSeconds() - c0;
  const double wall = duration<double>(steady_clock::now() - t0).count();
  std::printf("ring wait armed %d s: %.3f s CPU = %.2f%% of one core\n", seconds, cpu, 100 * cpu / wall);
  s.api().kwxDisconnect(99999);
  return s.WaitFor({8, 21}, std::chrono::seconds(30));
}
}  // namespace

int main(int argc, char** argv) {
  qvtest::InitTestProcess();
  const bool smoke = argc > 1 && std::string(argv[1]) == "smoke";
  if (argc > 1 && !smoke) {
    std::fprintf(stderr, "usage: seriallink_bench [smoke]\n");
    return 2;
  }
  // Each stage runs even after an earlier one fails, since &= does not short-circuit; the exit
  // code is 0 only if all four pass.
  bool ok = Receive(smoke ? 4 * 1024 : 64 * 1024);
  ok &= Send(smoke ? 1024 : 16 * 1024);
  ok &= Wait(smoke ? 1 : 10);
  ok &= RingWait(smoke ? 1 : 10);
  return ok ? 0 : 1;
}
