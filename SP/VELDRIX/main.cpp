// VELDRIXCE, the card reader service: builds the device object and hands it
// to the card reader service framework, which runs the service until it is
// told to stop.
//
//   VELDRIXCE SERVICE:<name>
//
// The command line is the program's arguments joined by spaces; everything
// after "SERVICE:" is the logical service name.
#include <cstring>
#include <iostream>
#include <string>

#include "CTool.h"
#include "CVELDRIXDev.h"
#include "GVIdc30.h"
#include "os/device_root.h"
#include "os/process.h"
#include "os/service_claim.h"
#include "os/text.h"
#include "os/ui.h"
#include "service_statics.h"
#include "version/version.h"

namespace {

constexpr const char* kProgramName = "VELDRIXCE";
constexpr std::size_t kCommandLineBytes = 256;

void PrintUsage() {
  std::cout << "usage: VELDRIXCE SERVICE:<name>\n\n"
               "The card reader service. Connects to the dip reader, then serves card reader\n"
               "commands on the endpoint xfs/<name>.sock of the device root ($ATM_ROOT) until\n"
               "it receives SIGTERM or SIGINT. Settings are read from the registry key\n"
               "HKLM\\SOFTWARE\\ATM\\DEVINFO\\IDC.\n\n"
               "  --version  the version and the git revision of this build\n\n"
               "Example:\n  VELDRIXCE SERVICE:CardReader1\n";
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

  // The command line, as narrow text in a buffer of fixed size.
  char commandLine[kCommandLineBytes] = {};
  CTool::WideToAnsi(commandLine, os::Utf8ToWide(os::CommandLineOf(argc, argv)), static_cast<int>(sizeof(commandLine)));
  const std::string line(commandLine, os::BoundedLength(commandLine, sizeof(commandLine)));

  const std::size_t marker = line.find("SERVICE:");
  if (marker == std::string::npos) {
    os::ShowMessageBox(L"VELDRIXCE", L"Cannot launch command console.");
    return 0;
  }
  const std::string serviceName = line.substr(marker + std::strlen("SERVICE:"));

  // A second start for a service that runs ends here, before it touches the
  // board, the trace, the registry or the reader the running one uses.
  os::ServiceClaim claim;
  if (const int refused = os::ClaimServiceOrSay(claim, kProgramName, serviceName)) return refused;

  // The board binding, NVRAM area 5 and the trace object exist before the
  // device object, in that order.
  InitialiseServiceStatics();

  auto* device = new CVELDRIXDev(serviceName.c_str());
  return RunCardReaderService(nullptr, kProgramName, serviceName.c_str(), device);
}
