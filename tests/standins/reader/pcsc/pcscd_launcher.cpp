// pcscd_launcher SOCKET CONFIG_DIR: runs pcscd in the foreground for a test,
// on a socket and a reader configuration of the test's own, without touching
// the machine's pcscd.
//
// The launcher creates the listening socket at SOCKET and hands it to pcscd
// as a systemd-activated socket (LISTEN_FDS), so pcscd and its clients
// (PCSCLITE_CSOCK_NAME=SOCKET) meet there and never at the machine's socket.
// pcscd still writes and removes its pid file under /run/pcscd, so it runs in
// a mount namespace of its own with a private /run; where a namespace cannot
// be made, it runs without one only when no other pcscd has a pid file there
// (exit 77 otherwise: the test cannot run here).
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pcscd_launcher SOCKET CONFIG_DIR\n");
    return 2;
  }
  const char* socketPath = argv[1];
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(socketPath) >= sizeof(address.sun_path)) {
    std::fprintf(stderr, "pcscd_launcher: socket path too long\n");
    return 2;
  }
  std::strcpy(address.sun_path, socketPath);
  ::unlink(socketPath);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener, 32) != 0) {
    std::perror("pcscd_launcher: socket");
    return 1;
  }
  const bool isolated = ::unshare(CLONE_NEWNS) == 0 &&
                        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                        ::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") == 0;
  if (!isolated && ::access("/run/pcscd/pcscd.pid", F_OK) == 0) {
    std::fprintf(stderr, "pcscd_launcher: another pcscd runs and no private /run can be made\n");
    return 77;
  }
  if (listener != 3) {
    if (::dup2(listener, 3) != 3) return 1;
    ::close(listener);
  }
  ::setenv("LISTEN_FDS", "1", 1);
  ::setenv("LISTEN_PID", std::to_string(::getpid()).c_str(), 1);
  ::execlp("pcscd", "pcscd", "--foreground", "--info", "--config", argv[2], static_cast<char*>(nullptr));
  std::perror("pcscd_launcher: pcscd");
  return 127;
}
