#pragma once
// The service endpoint as a Unix stream socket. Each connection gets a reader
// thread (lines in, at most 2 MiB each: a longer line is dropped and reported
// to the sink) and a writer thread. A message is written by the thread that
// sends it when nothing waits before it and the socket takes it without
// blocking; otherwise it waits for the writer thread, which sends one whole
// message at a time, so a slow client never stalls the service. Messages
// leave in the order they were sent. A client that lets more than 4 MiB of
// messages pile up unread is dropped, and at most 64 clients are served at
// once: a connection beyond that is closed as soon as it is accepted. Both
// are said on standard error.
#include <atomic>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "transport.h"

namespace xfs_host {

class SocketConnection;

class UnixSocketTransport : public Transport {
 public:
  explicit UnixSocketTransport(std::filesystem::path socketPath);
  ~UnixSocketTransport() override;

  bool Start(ConnectionSink& sink, std::string& error) override;
  void Stop() override;

 private:
  void AcceptLoop();
  void ReapFinished();

  std::filesystem::path path_;
  ConnectionSink* sink_ = nullptr;
  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  std::thread acceptThread_;
  std::mutex mutex_;
  std::list<std::shared_ptr<SocketConnection>> connections_;
  std::uint64_t nextId_ = 1;
  bool refusing_ = false;  // said that connections are refused; reset once one is served again
};

}  // namespace xfs_host
