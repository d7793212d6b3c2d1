// The one table from PC/SC results to reader library results: each kind of
// PC/SC failure lands on a library result the card reader service already
// handles. (PC/SC codes are written out: the PC/SC headers' integer types
// clash with the library's.)
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "command_codes.h"
#include "DR300_1372.h"
#include "pcsc_results.h"

namespace pcsc_test {
namespace {

struct Case {
  long code;
  const char* name;
  unsigned result;
  const char* errorCode;  // for a negative reply
  bool unreachable;
  bool contextLost;
};

TEST(PcscResults, MapEveryKindOfFailureOntoALibraryResult) {
  const Case cases[] = {
      {0x0L, "SCARD_S_SUCCESS", DR300_SUCCESS, nullptr, false, false},
      // Card taken out (also in the middle of an exchange): no card inside.
      {0x80100069L, "SCARD_W_REMOVED_CARD", DR300_NEGATIVE_REPLY_RECEIVED, reader_sim::kErrNoCard, false, false},
      {0x8010000CL, "SCARD_E_NO_SMARTCARD", DR300_NEGATIVE_REPLY_RECEIVED, reader_sim::kErrNoCard, false, false},
      // A chip that does not work: the chip does not answer.
      {0x80100066L, "SCARD_W_UNRESPONSIVE_CARD", DR300_NEGATIVE_REPLY_RECEIVED, reader_sim::kErrChipMute, false, false},
      {0x8010000FL, "SCARD_E_PROTO_MISMATCH", DR300_NEGATIVE_REPLY_RECEIVED, reader_sim::kErrChipMute, false, false},
      {0x80100016L, "SCARD_E_NOT_TRANSACTED", DR300_NEGATIVE_REPLY_RECEIVED, reader_sim::kErrChipMute, false, false},
      // Reset or unpowered behind our back: the chip must be activated again.
      {0x80100068L, "SCARD_W_RESET_CARD", DR300_NEGATIVE_REPLY_RECEIVED, reader_sim::kErrSequence, false, false},
      // Held by another program: the command cannot be sent (retried).
      {0x8010000BL, "SCARD_E_SHARING_VIOLATION", DR300_CANNOT_SEND_COMMAND_ERROR, nullptr, false, false},
      // Unplugged reader, pcscd not running or restarted: the reader is out.
      {0x80100017L, "SCARD_E_READER_UNAVAILABLE", DR300_CANNOT_SEND_COMMAND_ERROR, nullptr, true, false},
      {0x80100009L, "SCARD_E_UNKNOWN_READER", DR300_CANNOT_SEND_COMMAND_ERROR, nullptr, true, false},
      {0x8010002EL, "SCARD_E_NO_READERS_AVAILABLE", DR300_CANNOT_SEND_COMMAND_ERROR, nullptr, true, false},
      {0x8010001DL, "SCARD_E_NO_SERVICE", DR300_CANNOT_SEND_COMMAND_ERROR, nullptr, true, true},
      {0x8010001EL, "SCARD_E_SERVICE_STOPPED", DR300_CANNOT_SEND_COMMAND_ERROR, nullptr, true, true},
      {0x80100003L, "SCARD_E_INVALID_HANDLE", DR300_CANNOT_SEND_COMMAND_ERROR, nullptr, true, true},
      {0x80100013L, "SCARD_F_COMM_ERROR", DR300_CANNOT_SEND_COMMAND_ERROR, nullptr, true, true},
      {0x80100008L, "SCARD_E_INSUFFICIENT_BUFFER", DR300_TOO_BIG_SIZE_DATA_ERROR, nullptr, false, false},
      // Anything else: the library's internal error.
      {0x8010002AL, "PC/SC error 0x8010002A", DR300_INTERNAL_ERROR, nullptr, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const reader_pcsc::PcscOutcome outcome = reader_pcsc::DescribePcscResult(c.code);
    EXPECT_STREQ(outcome.name, c.name);
    EXPECT_GT(std::strlen(outcome.words), 3u);
    EXPECT_EQ(outcome.answer.result, c.result);
    if (c.errorCode == nullptr) {
      EXPECT_EQ(outcome.answer.errorCode, nullptr);
    } else {
      EXPECT_STREQ(outcome.answer.errorCode, c.errorCode);
    }
    EXPECT_EQ(outcome.readerUnreachable, c.unreachable);
    EXPECT_EQ(outcome.contextLost, c.contextLost);
  }
}

}  // namespace
}  // namespace pcsc_test
