#pragma once
// The customers and the engineer of a soak run. Each player runs random
// scenes against one service until the deadline, on its own thread, through
// its own tracked connection; what it could not do goes into `notes`.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "sim_machine/bench_machine.h"
#include "command_ledger.h"

namespace soak {

struct PlayerRun {
  const bench::BenchMachine& machine;
  CommandLedger& ledger;
  std::chrono::steady_clock::time_point deadline;
  std::uint32_t seed;
  std::vector<std::string> notes;  // scenes that could not be set up (not faults of a service)
  std::uint64_t scenes = 0;
};

// Card sessions on CardReader1: dips with random cards, chip sessions,
// time-outs, cancels, injected reader faults, the cable pulled and plugged.
void PlayCardReader(PlayerRun& run);
// Terminal sessions on TextTerminal1: screens, lights and beeps, reads with
// keys typed on the simulator, reads cancelled or timed out.
void PlayTextTerminal(PlayerRun& run);

}  // namespace soak
