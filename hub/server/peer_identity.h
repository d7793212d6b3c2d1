#pragma once
// Who is at the other end of a loopback TCP connection: the kernel knows the
// owner of every socket of this machine (as 'ss -e' shows it). The peer's
// socket is the one whose own address is the connection's remote address
// and whose remote address is the connection's local one; its row in
// /proc/net/tcp (or tcp6) carries its owner's uid. Thread-safe; reads a
// small procfs file, never waits.
#include <sys/types.h>

#include <istream>
#include <optional>

#include "server/server_types.h"

namespace atmhub {

// The uid owning the peer socket of the connection `local` <-> `remote`, or
// nothing when no established socket of this machine matches (the peer is
// on another machine, or already closed).
std::optional<uid_t> LoopbackPeerUid(const tcp::endpoint& local, const tcp::endpoint& remote);

// The same from one table in the /proc/net/tcp format (`v6`: the tcp6 one).
std::optional<uid_t> FindPeerUid(std::istream& table, bool v6, const tcp::endpoint& local,
                                 const tcp::endpoint& remote);

}  // namespace atmhub
