#pragma once
// The connections a server has open, so stopping it can stop each one.
// Holds them weakly: a connection that ended is simply gone. Server thread
// only.
//
// The hub's words for ending things: a component's run (a server, a watch, a
// follower) is stopped with Stop(), and so is a session when its server
// stops; a connection is closed in order with Close() (a WebSocket's close
// frame, TLS's close notice), or dropped at once with Drop() when its peer
// misbehaves; OnClose() and Closed() tell that a connection has ended.
#include <list>
#include <memory>

namespace atmhub {

class StoppableSession {
 public:
  virtual ~StoppableSession() = default;
  // The server stops: ends the connection soon, a WebSocket closed with
  // 1001 after what is queued, an HTTP exchange dropped at once.
  virtual void Stop() = 0;
};

class SessionSet {
 public:
  void Add(std::weak_ptr<StoppableSession> session);
  void StopAll();

 private:
  std::list<std::weak_ptr<StoppableSession>> sessions_;
};

}  // namespace atmhub
