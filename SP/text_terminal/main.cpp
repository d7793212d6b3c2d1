// QL_DOD4OR, the text terminal service: builds the device object on this
// thread (which owns the service window) and hands it to the text terminal
// framework, which runs the service until it is told to stop.
//
//   QL_DOD4OR SERVICE:<name>
//
// The command line is the program's arguments joined by spaces; everything
// after "SERVICE:" is the logical service name.
#include <cstring>
#include <iostream>
#include <new>
#include <string>

#include "CQLSimulator4TTUDev.h"
#include "GVTtu30.h"
#include "os/device_root.h"
#include "os/process.h"
#include "os/service_claim.h"
#include "os/text.h"
#include "os/ui.h"
#include "version/version.h"

namespace {

constexpr const char* kProgramName = "QL_DOD4OR";
constexpr std::size_t kCommandLineBytes = 256;
constexpr const char* kServiceMarker = "SERVICE:";

void PrintUsage() {
  std::cout << "usage: QL_DOD4OR SERVICE:<name>\n\n"
               "The text terminal service. Finds (or starts) the terminal simulator, then\n"
               "serves text terminal commands on the endpoint xfs/<name>.sock of the device\n"
               "root ($ATM_ROOT) until it receives SIGTERM or SIGINT. Settings are read from\n"
               "the registry key HKLM\\SOFTWARE\\ATM\\DEVINFO\\TTU; with UsePin nonzero the PIN\n"
               "pad window must be running ('atmctl pinpad start').\n\n"
               "  --version  the version and the git revision of this build\n\n"
               "Example:\n  QL_DOD4OR SERVICE:TextTerminal1\n";
}

}  // namespace

int main(int argc, char** argv) {
  os::SetPrivateUmask();
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    PrintUsage();
    return 0;
  }
  if (atm_version::PrintVersionIfAsked(argc, argv, kProgramName)) return 0;
  if (os::SayDeviceRootProblem(kProgramName)) return 1;

  // The command line as narrow text in a buffer of fixed size.
  char commandLine[kCommandLineBytes] = {};
  os::WideToAnsi(commandLine, sizeof(commandLine) - 1, os::Utf8ToWide(os::CommandLineOf(argc, argv)));
  const std::string line(commandLine);

  const std::size_t marker = line.find(kServiceMarker);
  if (marker == std::string::npos) {
    os::ShowMessageBox(L"QL_DOD4OR", L"Cannot launch command console.");
    return 0;
  }
  const std::string serviceName = line.substr(marker + std::strlen(kServiceMarker));

  // A second start for a service that runs ends here, before it touches the
  // simulator, the registry or the trace the running one uses.
  os::ServiceClaim claim;
  if (const int refused = os::ClaimServiceOrSay(claim, kProgramName, serviceName)) return refused;

  // A failed allocation hands the framework a null device.
  auto* device = new (std::nothrow) CQLSimulator4TTUDev(serviceName.c_str());
  return RunTextTerminalService(nullptr, kProgramName, serviceName.c_str(), device);
}
