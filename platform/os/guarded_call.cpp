// Guarded calls: exceptions and access faults inside an outside library's
// code become a result instead of ending the process.
//
// Faults are caught by one process-wide handler for SIGSEGV, SIGBUS, SIGFPE
// and SIGILL, installed at the first guarded call (so it comes after any
// handler a sanitizer runtime installed at start-up). The handler runs on an
// alternate signal stack, so a fault caused by an exhausted stack can still be
// handled. It jumps back to the innermost guard of the faulting thread; each
// thread keeps its own chain of guards. A fault on a thread without a guard is
// passed on to the action that was in place before (normally the default
// one), so the process dies as it would without this file.
#include "os/guarded_call.h"

#include <cxxabi.h>
#include <setjmp.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <typeinfo>

#if defined(__SANITIZE_ADDRESS__)
// Lets the guard's own fault handler take over from the sanitizer's.
extern "C" const char* __asan_default_options() { return "allow_user_segv_handler=1"; }
#endif

namespace os {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr std::size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

struct GuardFrame {
  sigjmp_buf jump;
  GuardFrame* outer;
};

// Read by the signal handler: plain data in static TLS, so reading it there
// is async-signal-safe (no lazy allocation on first access).
#define ATM_SIGNAL_TLS thread_local __attribute__((tls_model("initial-exec")))
ATM_SIGNAL_TLS GuardFrame* t_innermost = nullptr;
#undef ATM_SIGNAL_TLS

thread_local std::string t_lastFailure;

struct sigaction g_previous[kSignalCount];
std::once_flag g_installOnce;

int SignalIndex(int sig) {
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] == sig) return static_cast<int>(i);
  }
  return -1;
}

void FaultHandler(int sig, siginfo_t* info, void* /*context*/) {
  GuardFrame* frame = t_innermost;
  if (frame != nullptr) siglongjmp(frame->jump, sig);

  // Not inside a guard: hand the signal to the action in place before ours.
  const int index = SignalIndex(sig);
  if (index >= 0) {
    sigaction(sig, &g_previous[index], nullptr);
  } else {
    signal(sig, SIG_DFL);
  }
  // A fault raised by an instruction recurs when the handler returns and then
  // meets that action; a signal sent by kill() or raise() must be sent again.
  if (info == nullptr || info->si_code <= 0) raise(sig);
}

void InstallHandler() {
  struct sigaction action {};
  action.sa_sigaction = FaultHandler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &g_previous[i]);
}

// One alternate signal stack per thread that runs guarded calls, unless the
// thread already has one (a sanitizer runtime may have installed its own).
class AltStack {
 public:
  AltStack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    const long minimum = sysconf(_SC_SIGSTKSZ);
    size_ = static_cast<std::size_t>(minimum > 0 ? minimum : 0);
    if (size_ < kSize) size_ = kSize;
    memory_ = std::malloc(size_);
    if (memory_ == nullptr) return;
    stack_t mine{};
    mine.ss_sp = memory_;
    mine.ss_size = size_;
    if (sigaltstack(&mine, nullptr) != 0) {
      std::free(memory_);
      memory_ = nullptr;
    }
  }
  ~AltStack() {
    if (memory_ == nullptr) return;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory_) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
    }
    std::free(memory_);
  }
  AltStack(const AltStack&) = delete;
  AltStack& operator=(const AltStack&) = delete;

 private:
  static constexpr std::size_t kSize = 64 * 1024;
  void* memory_ = nullptr;
  std::size_t size_ = 0;
};

void PrepareThread() {
  std::call_once(g_installOnce, InstallHandler);
  thread_local AltStack altStack;
}

std::string DescribeException(const std::exception& e) {
  const char* mangled = typeid(e).name();
  int status = 0;
  char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string text = (status == 0 && readable != nullptr) ? readable : mangled;
  std::free(readable);
  return text + ": " + e.what();
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    default: return "signal";
  }
}

// Runs fn and reports an exception; kept apart from RunGuarded so that no
// object with a destructor lives in the frame that sigsetjmp returns to twice.
GuardResult CallCatching(const std::function<void()>& fn) {
  try {
    fn();
    return GuardResult::Ok;
  } catch (const std::exception& e) {
    t_lastFailure = DescribeException(e);
  } catch (...) {
    t_lastFailure = "unknown exception";
  }
  return GuardResult::Exception;
}

}  // namespace

GuardResult RunGuarded(const std::function<void()>& fn) {
  PrepareThread();
  GuardFrame frame;
  frame.outer = t_innermost;
  // Save the signal mask (second argument) so that the jump back from the
  // handler restores it: the signal is unblocked again, and so is whatever
  // else was blocked while the handler ran (a sanitizer's runtime may block
  // more than the signal itself).
  const int sig = sigsetjmp(frame.jump, 1);
  if (sig != 0) {
    t_innermost = frame.outer;
    t_lastFailure = SignalName(sig);
    return GuardResult::Fault;
  }
  t_innermost = &frame;
  const GuardResult result = CallCatching(fn);
  t_innermost = frame.outer;
  return result;
}

std::string LastGuardFailure() { return t_lastFailure; }

}  // namespace os
