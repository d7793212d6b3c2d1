#pragma once
// The TLS server context of the hub from a PEM certificate (chain) file, a
// PEM private key file and, optionally, a PEM bundle of the authorities
// whose client certificates it accepts. Thread-safe.
#include <memory>
#include <string>

#include "server/server_types.h"

namespace atmhub {

// TLS 1.2 with forward-secret AEAD suites only (ECDHE with AES-GCM or
// ChaCha20-Poly1305), and TLS 1.3 with its own suites. With `clientCaFile`
// set, a client must show a certificate issued by one of its authorities or
// the handshake fails.
//
// Null with the reason in `error` (naming the file) when a file is missing
// or not PEM, the private key is readable by group or others, is encrypted
// (never asked for a pass phrase), or does not belong to the certificate.
std::shared_ptr<ssl::context> MakeTlsContext(const std::string& certificateFile, const std::string& privateKeyFile,
                                             const std::string& clientCaFile, std::string& error);

}  // namespace atmhub
