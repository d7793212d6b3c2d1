#include "xfs4iot/service_shares.h"

namespace atmhub {

std::shared_ptr<void> ServiceShares::Take(const std::string& service) {
  std::uint32_t& count = (*held_)[service];
  if (count >= perService_) return nullptr;
  ++count;
  // The ticket keeps the counts alive: a bridge may end after the hub's
  // routes are gone.
  // The pointer only has to be non-null; the deleter gives the place back.
  return std::shared_ptr<void>(held_.get(), [counts = held_, service](void*) {
    auto it = counts->find(service);
    if (it != counts->end() && --it->second == 0) counts->erase(it);
  });
}

std::uint32_t ServiceShares::held(const std::string& service) const {
  const auto it = held_->find(service);
  return it == held_->end() ? 0 : it->second;
}

}  // namespace atmhub
