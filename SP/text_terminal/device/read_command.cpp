// The keyboard read slot.
#include "CQLSimulator4TTUDev.h"
#include "read_session.h"

// Packs the arguments into a request and blocks until the session ends. The key lists and the
// input buffer are passed as pointers and must stay valid until then. The unnamed parameters have
// no effect on the read.
LONG CQLSimulator4TTUDev::Read(WORD numOfChars, WORD /*mode*/, SHORT x, SHORT y, WORD echoMode, WORD echoAttributes,
                               BOOL cursor, BOOL /*flush*/, BOOL autoEnd, const char* activeKeys,
                               const WORD* activeCommandKeys, const WORD* /*terminateCommandKeys*/,
                               WFSTTUREADIN* input) {
  ReadRequest request;
  request.numOfChars = numOfChars;
  request.x = x;
  request.y = y;
  request.echoMode = echoMode;
  request.echoAttributes = echoAttributes;
  request.cursor = cursor != 0;
  request.autoEnd = autoEnd != 0;
  request.activeKeys = activeKeys;
  request.activeCommandKeys = activeCommandKeys;
  request.input = input;
  return ReadSession(*this, request).Run();
}
