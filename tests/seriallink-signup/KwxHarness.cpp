/*
 * Each test gets its own freshly loaded copy of the module. Exports are bound by name on load, and
 * the bound pointers are dropped before any unload. A Session pairs one module session with a
 * simulated handset: its socket sits in a temporary port folder, the clock rate is shared, and the
 * destructor tears down in order (disconnect, wait until idle, stop the simulator). Caller answers
 * window events the way the sign-up plug-in does, taking pages from the module's buffer.
 */
#include "KwxHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace kwxtest {
namespace {
// A missing export leaves fn null and records a non-fatal failure, so the remaining exports are
// still bound.
template <typename Fn>
void Bind(qv::Module& m, Fn& fn, const char* name) {
  fn = m.Function<Fn>(name);
  if (!fn) ADD_FAILURE() << "KWX.so lacks " << name;
}
}  // namespace

const char* const kPluginNames[13] = {"kwxInitial",         "kwxTerminate",       "kwxConnectSignup", "kwxDisconnect",
                                      "kwxGetErrorCode",    "kwxSetParam",        "kwxGetParam",      "kwxAsyncSendSignup",
                                      "kwxAsyncGetBuffer",  "kwxTestPort",        "kwxResumeTxRx",    "kwxGetTelNumber",
                                      "kwxGetDllVersion"};

const std::string kFirstMessage =
    "X-Mailer: Quorvel for Windows v1.0.1 (BRV)\r\nTo: SIGNUP\r\nSubject: DATA\r\nContent-Type: Text/Plain\r\n\r\n"
    "ESC:NONE\r\nCHAR:X=99,Y=99\r\nGRAPH:X=999,Y=999\r\nCOLOR:CF\r\n";

Exports::Exports(qv::Module& m) {
// #name turns the member's own name into the export name it is bound from.
#define BIND(name) Bind(m, name, #name)
  BIND(kwxInitial); BIND(kwxTerminate); BIND(kwxConnectSignup); BIND(kwxGetState); BIND(kwxWaitForRing);
  BIND(kwxDisconnect); BIND(kwxTestPort); BIND(kwxGetReceiveBufferSize); BIND(kwxRingResponse); BIND(kwxConnectCMail);
  BIND(kwxAsyncGetMailList); BIND(kwxAsyncReceiveCMail); BIND(kwxAsyncPurgeCMail); BIND(kwxGetErrorCode);
  BIND(kwxAsyncSendCMail); BIND(kwxAsyncSendSMail); BIND(kwxAsyncReceiveSMail); BIND(kwxSetParam); BIND(kwxGetParam);
  BIND(kwxAsyncSendSignup); BIND(kwxAsyncGetBuffer); BIND(kwxResumeTxRx); BIND(kwxGetTelNumber);
  BIND(kwxGetDllVersion); BIND(kwxConnectSMail); BIND(KwxTestSetClockRate);
#undef BIND
}

std::filesystem::path ModulePath() { return KWX_MODULE; }

namespace {
// The module as this test sees it. Every test starts from the state a fresh
// load gives (no own number, no modem object, no last error): the module of
// the test before is unloaded, which also joins its threads, and loaded again.
struct Loaded {
  qv::Module module;
  std::unique_ptr<Exports> api;
  // Starts true so that the first Fresh() call loads the module.
  bool stale = true;
};

Loaded& Current() {
  // A function-local static keeps the module loaded across calls within one test.
  static Loaded loaded;
  return loaded;
}

class FreshModuleEachTest final : public ::testing::EmptyTestEventListener {
  // Only marks the module stale; the reload waits for the test's first Fresh() call, so a test
  // that never touches the module loads nothing.
  void OnTestStart(const ::testing::TestInfo&) override { Current().stale = true; }
};

// Runs during static initialisation; gtest owns the appended listener from then on.
[[maybe_unused]] const bool kListening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshModuleEachTest);
  return true;
}();

Loaded& Fresh() {
  Loaded& l = Current();
  // If the load failed, IsLoaded() stays false, so the next call tries again.
  if (!l.stale && l.module.IsLoaded()) return l;
  l.stale = false;
  // Reset before Unload, because the bound pointers point into the module about to go away.
  l.api.reset();
  l.module.Unload();
  if (!l.module.Load(ModulePath().string())) ADD_FAILURE() << l.module.Error();
  // Built even after a failed load; each binding then records its own failure.
  l.api = std::make_unique<Exports>(l.module);
  return l;
}
}  // namespace

qv::Module& LoadedModule() { return Fresh().module; }

Exports& Api() { return *Fresh().api; }

int Session::DefaultClockRate() {
  const char* rate = std::getenv("QV_SERIAL_CLOCK_RATE");
  // A value that is unset, non-numeric or not above zero falls back to 10: "0" gives 10, "25"
  // gives 25.
  return rate && std::atoi(rate) > 0 ? std::atoi(rate) : 10;
}

Session::Session(handsetsim::SimConfig config, int clockRate) {
  // Overrides any rate in config, so the simulator and the module run on the same clock.
  config.hostClockRate = clockRate;
  sim_ = std::make_unique<handsetsim::Simulator>(std::move(config));
  // QV_SIM_LOG=1 prints the simulated handset's dialogue, for a failing run.
  if (std::getenv("QV_SIM_LOG")) sim_->SetLog([](const std::string& line) { std::fprintf(stderr, "sim: %s\n", line.c_str()); });
  std::string error;
  if (!sim_->Start(socketPath(), &error)) ADD_FAILURE() << error;
  ::setenv("QUORVEL_PORTS", dir_.path().c_str(), 1);
  api().KwxTestSetClockRate(clockRate);
  std::snprintf(param.OnlineSignUpPhoneNo, sizeof param.OnlineSignUpPhoneNo, "0570009999");
  // With kPort 6 this gives \\.\COM6, which matches the COM6 entry socketPath() names.
  std::snprintf(param.SerialPort, sizeof param.SerialPort, "\\\\.\\COM%d", kPort);
  param.Baudrate = 115200;
}

Session::~Session() {
  // Cleared first, so no stop hook fires during the teardown disconnect below.
  window_.SetHook(nullptr);
  // A non-zero state means a session is still running; it must end before the simulator stops
  // under it.
  if (api().kwxGetState()) {
    api().kwxDisconnect(10);
    WaitIdle();
  }
  sim_->Stop();
}

int32_t Session::Init() { return api().kwxInitial(window_.id(), &param); }

// Polls every 5 ms and returns false once the deadline passes with the state still non-zero.
bool Session::WaitIdle(std::chrono::seconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (api().kwxGetState() != 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string Session::TakeBuffer(int32_t room) {
  std::string buf(static_cast<size_t>(room), '\0');
  // In: the room in bytes; out: the count actually written, which the string is cut to.
  int32_t size = room;
  api().kwxAsyncGetBuffer(buf.data(), &size);
  buf.resize(static_cast<size_t>(size));
  return buf;
}

void Caller::operator()(const Ev& ev) {
  if (ev == Ev{1, 3}) {
    // ASSERT_* in a void function returns from operator() when it fails.
    ASSERT_EQ(s.api().kwxAsyncSendSignup(kFirstMessage.data(), Size(kFirstMessage)), 1);
  } else if (ev == Ev{1, 1}) {
    if (next < requests.size()) {
      const std::string& r = requests[next++];
      ASSERT_EQ(s.api().kwxAsyncSendSignup(r.data(), Size(r)), 1);
    } else {
      // With no requests left, the answer to the next turn is a stop with reason 0.
      s.api().kwxDisconnect(0);
    }
  } else if (ev == Ev{1, 4}) {
    ++parts;
    part += s.TakeBuffer();  // a full part: reading goes on once it is taken
  } else if (ev == Ev{1, 2}) {
    // The final piece joins the full parts taken so far; part is cleared for the next page.
    pages.push_back(part + s.TakeBuffer());
    part.clear();
  }
}

}  // namespace kwxtest
