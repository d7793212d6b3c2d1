/*
 * Replies to each newline on a connection with the same two prepared lines, whatever the text
 * before it says. RunEchoServer loads the lines, listens and gives each accepted connection a
 * detached thread. That thread runs Serve on its own copies of the lines and closes the descriptor
 * when the peer ends or a send fails.
 */
#include "echo_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <thread>

#include "xfs_host/endpoint.h"

namespace bench {
namespace {

bool SendAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // send may take only part of the text, so the loop resumes at done. MSG_NOSIGNAL turns a
    // vanished peer into an error return instead of a SIGPIPE that would end the whole server.
    const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Answers every whole line of one connection; the two answers go out as two
// sends, as the service sends its acknowledge and completion.
void Serve(int fd, const std::string& first, const std::string& second) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\n') continue;
      if (!SendAll(fd, first) || !SendAll(fd, second)) {
        close(fd);
        return;
      }
    }
  }
  close(fd);
}

}  // namespace

bool ReadEchoAnswers(const std::string& server, const std::string& answerFile, std::string& first,
                     std::string& second) {
  std::ifstream in(answerFile);
  if (std::getline(in, first) && std::getline(in, second)) return true;
  std::cerr << server << ": " << answerFile << " must hold two lines\n";
  return false;
}

int RunEchoServer(const std::string& socketPath, const std::string& answerFile) {
  std::string first, second;
  if (!ReadEchoAnswers("echo-server", answerFile, first, second)) return 1;
  // getline dropped the line ends; a client reading by line needs them back.
  first += '\n';
  second += '\n';
  std::string error;
  const int listenFd = xfs_host::ListenAt(socketPath, error);
  if (listenFd < 0) {
    std::cerr << "echo-server: " << error << "\n";
    return 1;
  }
  for (;;) {
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::thread(Serve, fd, first, second).detach();
  }
}

}  // namespace bench
