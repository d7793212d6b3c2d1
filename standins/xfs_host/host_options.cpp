/*
 * Starts from the defaults and lets one registry value override them, so a key or value that
 * cannot be read is no error.
 */
#include "host_options.h"

#include <cstdio>

#include "os/registry.h"

namespace xfs_host {

HostOptions ReadHostOptions() {
  HostOptions options;
  os::RegKey key;
  DWORD value = 0;
  if (os::RegKey::Open(os::RegRoot::LocalMachine, L"SOFTWARE\\ATM\\XFS4IoT", false, key) != os::RegStatus::Ok ||
      key.GetDword(L"UnsolicitedAsEvent", value) != os::RegStatus::Ok) {
    return options;
  }
  // Any other number, 2 for example, leaves the default form in place.
  if (value == 1) {
    options.unsolicitedForm = UnsolicitedForm::Event;
  } else if (value != 0) {
    std::fprintf(stderr, "UnsolicitedAsEvent=%u is neither 0 nor 1; unsolicited events keep their own type\n",
                 static_cast<unsigned>(value));
  }
  return options;
}

}  // namespace xfs_host
