#pragma once
// The TLS server context of the hub from a PEM certificate (chain) file and
// a PEM private key file. Thread-safe.
#include <memory>
#include <string>

#include "server_types.h"

namespace atmhub {

// Null with the reason in `error` when a file cannot be read, is not PEM, or
// the key does not belong to the certificate. TLS 1.2 is the oldest version
// offered.
std::shared_ptr<ssl::context> MakeTlsContext(const std::string& certificateFile, const std::string& privateKeyFile,
                                             std::string& error);

}  // namespace atmhub
