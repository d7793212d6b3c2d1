#pragma once
// How many of a service's connections the hub's clients hold, so together
// they never take more than their share and the machine's own application
// still gets in. Server thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace atmhub {

class ServiceShares {
 public:
  explicit ServiceShares(std::uint32_t perService) : perService_(perService) {}

  // A place for one more hub client of `service`, held until the returned
  // ticket is dropped; null when the share is taken.
  std::shared_ptr<void> Take(const std::string& service);
  std::uint32_t held(const std::string& service) const;

 private:
  std::uint32_t perService_;
  std::shared_ptr<std::map<std::string, std::uint32_t>> held_ = std::make_shared<std::map<std::string, std::uint32_t>>();
};

}  // namespace atmhub
