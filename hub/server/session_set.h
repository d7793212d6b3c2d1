#pragma once
// The connections a server has open, so stopping it can close each one.
// Holds them weakly: a connection that ended is simply gone. Server thread
// only.
#include <list>
#include <memory>

namespace atmhub {

class Closable {
 public:
  virtual ~Closable() = default;
  // Ends the connection soon: a WebSocket with a close frame (1001) after
  // what is queued, an HTTP exchange at once.
  virtual void Shutdown() = 0;
};

class SessionSet {
 public:
  void Add(std::weak_ptr<Closable> session);
  void ShutdownAll();

 private:
  std::list<std::weak_ptr<Closable>> sessions_;
};

}  // namespace atmhub
