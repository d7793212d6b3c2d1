#pragma once
// The tables the reply analysis decides by: the library result table, the
// reader error-code table and the names of the abnormal reply types.
#include "os/types.h"

namespace reply_tables {

// One row of the library result table.
struct LibraryResultRow {
  DWORD result;
  const wchar_t* name;         // traced as "<name>: Command=[%s]"
  const wchar_t* fixedCode;    // error code, or null for the command error code
  bool sendLineFirst;          // writes "SEND [<command>]" before the description
  const wchar_t* description;
  int driverResult;            // KD_DEV_RET_*; -1: map the error code (result 11)
  bool disconnects;            // the driver marks itself not connected
};

// The row for a library result, or null for results without a row (the
// function-specific results, traced as such and mapped to KD_DEV_RET_ERR).
const LibraryResultRow* FindLibraryResult(DWORD result);

// Maps a two-character reader error code, read as a decimal number (leading
// digits only), to its KD_DEV_RET_* value.
int MapReaderErrorCode(const char ec[2]);

// Abnormal reply types: the code (1..7) and name of a RESULT_TYPE value that
// is neither positive nor negative.
struct AbnormalType {
  char code;
  const wchar_t* name;
};
AbnormalType ClassifyAbnormal(DWORD resultType);

}  // namespace reply_tables
