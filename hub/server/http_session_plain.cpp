// The hub's HTTP sessions over plain TCP.
#include "server/http_session_impl.h"

namespace atmhub {
template class HttpSession<PlainStream>;
}  // namespace atmhub
