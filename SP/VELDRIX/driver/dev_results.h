#pragma once
// Result codes of every public operation of the reader driver.
enum : int {
  KD_DEV_RET_OK = 0,              // the command succeeded
  KD_DEV_RET_ERR = 1,             // rejected by the library or the reader
  KD_DEV_RET_DOWN = 2,            // connection lost (or a reader error meaning so)
  KD_DEV_RET_FAIL = 3,            // not attempted, or a connection operation failed
  KD_DEV_RET_JUNOK = 7,           // negative reply / card handling error
  KD_DEV_RET_INVALID_MEDIA = 17,  // the card cannot be used
  KD_DEV_RET_INVALID_DATA = 19,   // the chip rejected the data
};
