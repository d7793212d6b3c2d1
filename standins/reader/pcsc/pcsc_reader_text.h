#pragma once
// The state of a PC/SC reader in words, for people (atmctl, the panel):
// "\"NAME\", card present", "\"NAME\", no card", or a failure named and said
// in words: "pcscd is not running (SCARD_E_NO_SERVICE)".
//
// Threads: any thread; it makes a PC/SC context of its own for the look and
// never waits for a change.
#include <string>

namespace reader_pcsc {

// `wanted` is the reader's name; "" looks at the first reader PC/SC lists.
std::string DescribePcscReader(const std::string& wanted);

}  // namespace reader_pcsc
