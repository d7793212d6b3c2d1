/*
 * Sends one request line over the simulator's local socket and collects the reply until the other
 * side closes the connection, which is what marks its end.
 */
#include "control_client.h"

#include <sys/socket.h>
#include <unistd.h>

#include "os/device_root.h"
#include "os/local_socket.h"

namespace vexbox {

bool AskTerminal(const std::string& line, std::string& answer) {
  int fd = os::ConnectLocalSocket(os::RootPath("devices/terminal.sock"), SOCK_STREAM, false);
  if (fd < 0) return false;
  std::string request = line + "\n";
  // MSG_NOSIGNAL makes a closed peer a failed send instead of a SIGPIPE that would end the
  // process.
  bool sent = send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  answer.clear();
  char buffer[4096];
  for (ssize_t n; sent && (n = read(fd, buffer, sizeof(buffer))) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return sent && !answer.empty();
}

}  // namespace vexbox
