/*
 * Holds the fixed decisions that turn library results, reader error codes and abnormal reply types
 * into driver results and log texts. The response analysis looks up a failed library result in the
 * table, whose row gives the log code, the text, the driver result and whether the connection
 * counts as lost. A row with driver result -1 leaves the choice to the reader's two-character
 * error code, which has its own mapping. Nothing here keeps state, so the functions can be called
 * in any order.
 */
#include "reply_tables.h"

#include "dev_results.h"

namespace reply_tables {
namespace {

// Only results 1 and 8 mark the connection as lost. Row 0 has null texts, so success must be
// handled before name or description is used. Numbers without a row, such as 3 or 7, make the
// lookup return null.
constexpr LibraryResultRow kLibraryResults[] = {
    {0, nullptr, nullptr, false, nullptr, KD_DEV_RET_OK, false},
    {1, L"_DEVICE_NOT_CONNECTED_ERROR", L"9313300", false,
     L"_DEVICE_NOT_CONNECTED_ERROR : The device has not been connected yet.", KD_DEV_RET_DOWN, true},
    {2, L"_INITIALIZE_COMMAND_NOT_COMPLETE_ERROR", nullptr, false,
     L"_INITIALIZE_COMMAND_NOT_COMPLETE_ERROR : Neither the SPCAInitialize nor the UPCAInitialize has initiated "
     L"the DR300-4K0210.",
     KD_DEV_RET_ERR, false},
    {4, L"_USER_INITIALIZE_COMMAND_NOT_COMPLETE_ERROR", nullptr, false,
     L"_USER_INITIALIZE_COMMAND_NOT_COMPLETE_ERROR : The DR300-4K0210 needs to be initiated by the UPCAInitialize "
     L"before performing this API.",
     KD_DEV_RET_ERR, false},
    {5, L"_TOO_BIG_SIZE_DATA_ERROR", nullptr, false, L"_TOO_BIG_SIZE_DATA_ERROR : Too big size data was given.",
     KD_DEV_RET_ERR, false},
    {6, L"_UNAVAILABLE_COMMAND_IN_SUPERVISOR_MODE_ERROR", nullptr, false,
     L"_UNAVAILABLE_COMMAND_IN_SUPERVISOR_MODE_ERROR : This API is not available in the supervisor mode.",
     KD_DEV_RET_ERR, false},
    {8, L"_CANNOT_SEND_COMMAND_ERROR", L"9313200", true,
     L"_CANNOT_SEND_COMMAND_ERROR : This API failed to send a command message.", KD_DEV_RET_DOWN, true},
    {9, L"_NEGATIVE_REPLY_RECEIVED", nullptr, true,
     L"_NEGATIVE_REPLY_RECEIVED : This API received negative response.", KD_DEV_RET_JUNOK, false},
    {10, L"_INTERNAL_ERROR", nullptr, false,
     L"_INTERNAL_ERROR : Error has occurred in Windows function ( Waitforxxx, etc )", KD_DEV_RET_ERR, false},
    {11, L"_INTERNAL_FUNCTION_ERROR", nullptr, false, L"_INTERNAL_FUNCTION_ERROR", -1, false},
    {13, L"_SHUTTER_NOT_CLOSE_ERROR", nullptr, false, L"_SHUTTER_NOT_CLOSE_ERROR : Shutter has not been closed yet.",
     KD_DEV_RET_ERR, false},
    {14, L"_SHUTTER_NOT_OPEN_ERROR", nullptr, false, L"_SHUTTER_NOT_OPEN_ERROR : Shutter has not been opened yet.",
     KD_DEV_RET_ERR, false},
};

}  // namespace

// The pointer leads into the constant table, so the caller must not free it.
const LibraryResultRow* FindLibraryResult(DWORD result) {
  for (const auto& row : kLibraryResults) {
    if (row.result == result) return &row;
  }
  return nullptr;
}

// "27" builds 2, then 27, and gives KD_DEV_RET_JUNOK; "2a" stops at 2 and falls to KD_DEV_RET_ERR.
// At most two characters are read, so no terminator is needed.
int MapReaderErrorCode(const char ec[2]) {
  int value = 0;
  for (int i = 0; i < 2 && ec[i] >= '0' && ec[i] <= '9'; ++i) value = value * 10 + (ec[i] - '0');
  switch (value) {
    case 20: case 21: case 22: case 23: case 24: case 25: case 27: case 40:
      return KD_DEV_RET_JUNOK;
    case 30: case 60: case 70: case 72:
      return KD_DEV_RET_DOWN;
    case 61: case 62: case 65: case 66: case 69:
      return KD_DEV_RET_INVALID_MEDIA;
    default:
      return KD_DEV_RET_ERR;
  }
}

// Values 1 and 2 have no case and would come out as code 7, so positive and negative replies must
// be sorted out before the call.
AbnormalType ClassifyAbnormal(DWORD resultType) {
  switch (resultType) {
    case 0: return {1, L"NullReply"};
    case 3: return {2, L"StatusReply"};
    case 4: return {3, L"UnsolicitedMessage"};
    case 5: return {4, L"IncorrectCRC"};
    case 6: return {5, L"IncorrectBCC"};
    case 7: return {6, L"ReplyReceiveFailure"};
    default: return {7, L"Undefined"};
  }
}

}  // namespace reply_tables
