/*
 * Runs a pcscd of its own with a virtual vpcd reader for PC/SC tests. The constructor prepares a
 * temporary folder with the socket path and the reader configuration, and points this process's
 * PC/SC clients at that socket through the environment, so it has to run before their first PC/SC
 * call. Start then hands both paths to pcscd_launcher and waits until the daemon reports ready.
 * The destructor stops the daemon and removes the folder.
 */
#include "pcsc_stack.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace pcsc_test {
namespace {

// Used both to check that the driver is installed and as LIBPATH in the reader configuration, so
// the two cannot disagree.
constexpr const char* kDriver = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so";

// Binds a TCP port on every address (0: any free one); the socket or -1.
int BindPort(int port, int& bound) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t size = sizeof(address);
  // The order matters: a failed socket is never bound, and getsockname comes after bind because
  // only then is the port chosen for 0 known.
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (s >= 0) ::close(s);
    return -1;
  }
  bound = ntohs(address.sin_port);
  return s;
}

// vpcd listens on the configured port and on the next one (its two slots):
// a free port whose successor is free too.
int FreePortPair() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    int first = 0;
    int second = 0;
    const int a = BindPort(0, first);
    // The first socket stays open while its successor is tried: 40000 needs 40001. Port 65535 has
    // no successor, and a failed first bind leaves first at 0, so both skip the second bind.
    const int b = first > 0 && first < 65535 ? BindPort(first + 1, second) : -1;
    if (a >= 0) ::close(a);
    // Both sockets are closed by the time the port is returned, since vpcd must bind them itself.
    if (b >= 0) {
      ::close(b);
      return first;
    }
  }
  return 0;
}

std::string LauncherPath() {
  char path[4096];
  // readlink adds no terminating NUL, so one byte is kept back for it.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return "pcscd_launcher";
  path[n] = '\0';
  return (std::filesystem::path(path).parent_path() / "pcscd_launcher").string();
}

}  // namespace

PcscStack::PcscStack() {
  char folder[] = "/tmp/atm-pcsc-XXXXXX";
  // folder_ stays empty if mkdtemp fails, and the destructor then removes nothing.
  if (::mkdtemp(folder) != nullptr) folder_ = folder;
  std::filesystem::create_directories(folder_ + "/reader.conf.d");
  socket_ = folder_ + "/pcscd.comm";
  config_ = folder_ + "/reader.conf.d";
  port_ = FreePortPair();
  char channel[16];
  // The port is written in hexadecimal, so 40000 becomes 0x9C40.
  std::snprintf(channel, sizeof(channel), "0x%04X", port_);
  // The temporary stream closes at the end of this statement, so the file is complete before Start
  // launches the daemon.
  std::ofstream(config_ + "/vpcd") << "FRIENDLYNAME \"Virtual PCD\"\n"
                                   << "DEVICENAME   /dev/null:" << channel << "\n"
                                   << "LIBPATH      " << kDriver << "\n"
                                   << "CHANNELID    " << channel << "\n";
  ::setenv("PCSCLITE_CSOCK_NAME", socket_.c_str(), 1);
}

PcscStack::~PcscStack() {
  // The daemon goes first because its socket and configuration lie in the folder removed next.
  Stop();
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

std::string PcscStack::Missing() {
  if (!std::filesystem::exists("/usr/sbin/pcscd")) return "pcscd is not installed (Debian package pcscd)";
  if (!std::filesystem::exists(kDriver)) return "the vpcd driver is not installed (Debian package vsmartcard-vpcd)";
  return "";
}

bool PcscStack::Start(std::string& error, bool& skip) {
  skip = false;
  if (port_ == 0) {
    error = "no free pair of ports";
    return false;
  }
  if (!daemon_.Start(LauncherPath(), {socket_, config_})) {
    error = "cannot start pcscd_launcher";
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (daemon_.Output().find("daemon ready") != std::string::npos) return true;
    if (!daemon_.Running()) {
      const int code = daemon_.Wait(0);
      // Exit code 77 is the usual sign for a skipped test; any other early end is a plain failure.
      skip = code == 77;
      error = "pcscd ended (exit " + std::to_string(code) + "): " + Log();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  error = "pcscd did not get ready: " + Log();
  return false;
}

void PcscStack::Stop() {
  // The destructor calls this even if Start never ran, when there is no process to stop.
  if (daemon_.pid() > 0) daemon_.Stop();
}

}  // namespace pcsc_test
