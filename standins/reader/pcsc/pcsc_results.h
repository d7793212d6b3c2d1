#pragma once
// What each PC/SC result means to the simulated reader library: the one table
// that turns a PC/SC failure into the library result the card reader service
// already handles, with the result's name and a few words for people.
//
// Threads: immutable data, any thread. Free of PC/SC types so that code with
// the reader library's own integer types can include it.
namespace reader_pcsc {

// The library result a PC/SC result becomes: `result` is the library's result
// code; for a negative reply (9) `errorCode` is the reply's two error
// characters.
struct LibraryAnswer {
  unsigned result;
  const char* errorCode;
};

struct PcscOutcome {
  long code;          // the PC/SC result
  const char* name;   // "SCARD_W_REMOVED_CARD"
  const char* words;  // "the card was taken out"
  LibraryAnswer answer;
  // The PC/SC reader cannot be reached at all (unplugged, or the PC/SC service
  // is gone): the simulated reader behaves as one whose cable is out.
  bool readerUnreachable;
  // The PC/SC context is no longer valid (the service stopped or restarted):
  // it is dropped and a new one is established by the next call.
  bool contextLost;
};

// The row of `code`; a code the table does not know gets a row of its own
// kind with the name "PC/SC error 0x…" (the library's internal error).
PcscOutcome DescribePcscResult(long code);

}  // namespace reader_pcsc
