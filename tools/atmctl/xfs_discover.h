#pragma once
// atmctl xfs discover: finds service publishers the way an XFS4IoT client
// does, probing every port of the range at once.
#include "command.h"

namespace atmctl {

// Args: [HOST[:PORTS]] [--tls] [--cacert FILE]. Prints each publisher that
// answers and the service URIs it lists; 0 when one answered, 1 when none
// did, 2 for bad arguments.
int DiscoverPublishers(const Args& args);

}  // namespace atmctl
