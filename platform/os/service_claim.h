#pragma once
// One running program per logical service name in a device root. A service
// claims its name first thing, before it opens its device, its simulator,
// the registry or its trace, so a second start for a name that already runs
// ends without disturbing the running one.
//
// The claim is an exclusive lock on the file xfs/<service name>.lock (0600),
// held for as long as the object lives; the system drops it when the process
// ends, however it ends. The descriptor is not inherited by programs the
// service starts. Not thread-safe: one owner.
#include <string>
#include <string_view>

namespace os {

enum class ClaimResult {
  kClaimed,      // this process now runs the service
  kTaken,        // another process holds the name
  kInvalidName,  // the name cannot be a file name (empty, ".", "..", '/' or NUL in it)
  kFailed,       // the lock file cannot be created or locked
};

class ServiceClaim {
 public:
  ServiceClaim() = default;
  ~ServiceClaim();
  ServiceClaim(const ServiceClaim&) = delete;
  ServiceClaim& operator=(const ServiceClaim&) = delete;

  // Claims `serviceName` in the current root. Anything but kClaimed comes
  // with the reason in `error`. Never blocks.
  ClaimResult Claim(std::string_view serviceName, std::string& error);

 private:
  int fd_ = -1;
};

// Claims `serviceName` for the program `program` (an empty name claims the
// program's own name, which the service then runs under). When the claim fails, says
// why on standard error ("<program>: <reason>") and returns the exit code to
// end with: 1 when the name is taken or cannot be locked, 2 for a name that
// cannot be a file name. 0 when claimed.
int ClaimServiceOrSay(ServiceClaim& claim, const char* program, std::string_view serviceName);

}  // namespace os
