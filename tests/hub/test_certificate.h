#pragma once
// A self-signed test certificate for 127.0.0.1 and localhost, made with
// OpenSSL for one test and written as PEM files.
#include <filesystem>
#include <string>

namespace hub_testing {

// Writes a fresh EC key (mode 0600) and a certificate valid for a day to the
// two paths. False with the reason in `error`.
bool MakeTestCertificate(const std::filesystem::path& certificateFile, const std::filesystem::path& keyFile,
                         std::string& error);

}  // namespace hub_testing
