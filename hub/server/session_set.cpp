/*
 * Tracks open sessions by weak pointer, dropping ended ones whenever another is added.
 */
#include "server/session_set.h"

namespace atmhub {

void SessionSet::Add(std::weak_ptr<StoppableSession> session) {
  sessions_.remove_if([](const std::weak_ptr<StoppableSession>& s) { return s.expired(); });
  sessions_.push_back(std::move(session));
}

void SessionSet::StopAll() {
  // Moved out first, so a Stop() that reaches this set cannot disturb the loop.
  auto sessions = std::move(sessions_);
  sessions_.clear();
  for (auto& weak : sessions) {
    if (auto session = weak.lock()) session->Stop();
  }
}

}  // namespace atmhub
