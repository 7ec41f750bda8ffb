/*
 * Loads Portvine.so once per process, binds its exports by name, and wraps it in a Session. Each
 * Session starts a simulated handset on the COM5 socket of its temporary folder, or leaves the
 * handset unstarted for one run by another process. Attach then points QUORVEL_PORTS at that
 * folder, sets the module clock and registers a static trace callback, which finds the session
 * through g_session. Traces and callback events are stored under mutex_, while posted events come
 * from the EventWindow. On destruction a busy module is disconnected and waited for, the callback
 * is cleared and the simulator stopped last.
 */
#include "SessionHarness.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace seriallinktest {
namespace {
// The trace callback gets no context pointer, so the live session is found here; the most recently
// attached Session wins.
std::atomic<Session*> g_session{nullptr};

// A missing export is reported through Fail and leaves the member null.
template <typename Fn>
void Bind(qv::Module& m, Fn& fn, const char* name) {
  fn = m.Function<Fn>(name);
  if (!fn) qvtest::Fail(std::string("Portvine.so lacks ") + name);
}
}  // namespace

Exports::Exports(qv::Module& m) {
// #name turns each member name into the export name, so every member must be named exactly as its
// export.
#define BIND(name) Bind(m, name, #name)
  BIND(kwxInitial); BIND(kwxTerminate); BIND(kwxGetState); BIND(kwxExitEMail); BIND(kwxReadySMail);
  BIND(kwxConnectSignup); BIND(kwxWaitForRing); BIND(kwxGetInfo); BIND(kwxDeleteInfo); BIND(kwxExitInfoMode);
  BIND(kwxConnectEMail); BIND(kwxConnectSMail); BIND(kwxAsyncSendEMail); BIND(kwxAsyncSendSignup); BIND(kwxSetInfo);
  BIND(kwxBareInfo); BIND(kwxAsyncGetEMailList); BIND(kwxDisconnect); BIND(kwxTestPort); BIND(kwxEnterInfoMode);
  BIND(kwxSetCategory); BIND(kwxRingResponse); BIND(kwxGetReceiveBufferSize); BIND(kwxAsyncGetEMail);
  BIND(kwxPurgeEMail); BIND(kwxAsyncGetBuffer); BIND(kwxResumeTxRx); BIND(kwxGetErrorCode); BIND(kwxSetParam);
  BIND(kwxGetParam); BIND(kwxGetTelNumber); BIND(kwxGetDllVersion); BIND(kwxLogWrite); BIND(SetCallbackFunc);
  BIND(PortvineTestSetClockRate); BIND(PortvineTestState); BIND(PortvineTestFlowWaits); BIND(DDDtoByte); BIND(BytetoDDD); BIND(StrDDDtoBin); BIND(BintoStrDDD);
  BIND(ExCodeToSPC);
#undef BIND
}

qv::Module& LoadedModule() {
  // Loaded on the first call and shared afterwards; after a failed load, the next call tries
  // again.
  static qv::Module module;
  if (!module.IsLoaded() && !module.Load(PORTVINE_MODULE)) qvtest::Fail(module.Error());
  return module;
}

int Session::DefaultClockRate() {
  const char* rate = std::getenv("QV_SERIAL_CLOCK_RATE");
  // Unset, "0" or non-numeric gives 10; "4" gives 4.
  return rate && std::atoi(rate) > 0 ? std::atoi(rate) : 10;
}

int Session::RateKeepingMargin(long delayMs, long deadlineMs) {
  return qvtest::RateKeepingMargin(delayMs, deadlineMs, DefaultClockRate());
}

Session::Session(handsetsim::SimConfig config, int clockRate) : api_(LoadedModule()) {
  // The simulator learns the rate so that delays given in the module's time scale with it.
  config.hostClockRate = clockRate;
  sim_ = std::make_unique<handsetsim::Simulator>(std::move(config));
  // QV_SIM_LOG=1 prints the simulated handset's dialogue, for a failing run.
  if (std::getenv("QV_SIM_LOG")) sim_->SetLog([](const std::string& line) { std::fprintf(stderr, "sim: %s\n", line.c_str()); });
  std::string error;
  // The handset listens before Attach points the module at the folder.
  if (!sim_->Start(socketPath(), &error)) qvtest::Fail(error);
  Attach(clockRate);
}

Session::Session(ExternalHandset, int clockRate) : api_(LoadedModule()) {
  // An unstarted simulator still exists, so sim() and the destructor's Stop have an object.
  sim_ = std::make_unique<handsetsim::Simulator>();  // never started
  Attach(clockRate);
}

void Session::Attach(int clockRate) {
  ::setenv("QUORVEL_PORTS", dir_.path().c_str(), 1);
  api_.PortvineTestSetClockRate(clockRate);
  // Set before SetCallbackFunc, so the first trace already finds this session.
  g_session = this;
  api_.SetCallbackFunc(&Session::Trace);
  std::snprintf(param.EMailPhoneNo, sizeof param.EMailPhoneNo, "0570001234");
  std::snprintf(param.OnlineSignUpPhoneNo, sizeof param.OnlineSignUpPhoneNo, "0570009999");
  // With kPort 5 this gives \\.\COM5, the socketPath name.
  std::snprintf(param.SerialPort, sizeof param.SerialPort, "\\\\.\\COM%d", kPort);
  param.Baudrate = 115200;
}

Session::~Session() {
  // A nonzero state means the worker is busy.
  if (api_.kwxGetState()) {
    api_.kwxDisconnect(10);
    WaitIdle();
  }
  // The callback is removed before g_session is cleared, and the simulator stops only after that.
  api_.SetCallbackFunc(nullptr);
  g_session = nullptr;
  sim_->Stop();
}

void Session::Init() { api_.kwxInitial(window_.id(), &param); }

void Session::Trace(int32_t kind, const void* data) {
  Session* s = g_session.load();
  if (!s || !data) return;
  // Kind 0 carries a text and kind 1 a pair of int32s forming an event; other kinds and null data
  // are ignored.
  if (kind == 0) {
    std::lock_guard lock(s->mutex_);
    s->traces_.emplace_back(static_cast<const char*>(data));
  } else if (kind == 1) {
    const auto* pair = static_cast<const int32_t*>(data);
    std::lock_guard lock(s->mutex_);
    s->callbackEvents_.push_back({pair[0], pair[1]});
  }
}

std::vector<Ev> Session::Events() const { return window_.Events(); }

std::vector<std::string> Session::Traces() const {
  std::lock_guard lock(mutex_);
  return traces_;
}

bool Session::CallbackMatchesWindow() const {
  // The window's events are copied before mutex_ is taken, so the lock is never held while the
  // window is read.
  const std::vector<Ev> posted = window_.Events();
  std::lock_guard lock(mutex_);
  // Equality needs the same events in the same order with nothing extra on either side.
  return posted == callbackEvents_;
}

bool Session::Drive(const std::function<void(const Ev&)>& onEvent, std::chrono::seconds timeout) {
  return window_.Drive(onEvent, timeout);
}

bool Session::WaitFor(Ev ev, std::chrono::seconds timeout) { return window_.WaitFor(ev, timeout); }

bool Session::WaitIdle(std::chrono::seconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // Polls every 5 ms and gives up once the timeout passes with the worker still busy.
  while (api_.kwxGetState() != 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool Session::WaitState(int32_t state, std::chrono::seconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // Polled every 1 ms, so short-lived states are less likely to be missed.
  while (api_.PortvineTestState() != state) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::string Session::TakeBuffer() {
  std::string buf(6144, '\0');
  // size goes in as the buffer's capacity and comes back as the byte count the module wrote, which
  // the string is cut to.
  int32_t size = 6144;
  api_.kwxAsyncGetBuffer(buf.data(), &size);
  buf.resize(static_cast<size_t>(size));
  return buf;
}

}  // namespace seriallinktest
