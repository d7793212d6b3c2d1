#pragma once
// Calls into outside libraries that must not end the process when the library
// misbehaves.
//
// RunGuarded(fn) runs fn on the calling thread. A C++ exception thrown by fn,
// or an access fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL) raised while fn runs on
// this thread, ends fn early and is reported as the result; the process goes
// on. After a fault, objects on fn's stack are not destroyed: keep only plain
// data there. Guards may nest and may run on several threads at once. A fault
// on a thread that is not inside a guarded call keeps its normal effect (the
// process dies).
//
// Under AddressSanitizer the program must run with
// ASAN_OPTIONS=allow_user_segv_handler=1 (the build sets it as default).
#include <functional>
#include <string>

namespace os {

enum class GuardResult { Ok, Exception, Fault };

GuardResult RunGuarded(const std::function<void()>& fn);

// A short description of the last failure on this thread ("SIGSEGV",
// "std::runtime_error: ...").
std::string LastGuardFailure();

}  // namespace os
