// The hub's HTTP sessions over TLS.
#include "http_session_impl.h"

namespace atmhub {
template class HttpSession<TlsStream>;
}  // namespace atmhub
