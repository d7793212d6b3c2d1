// Test helper program: runs the card reader service's static initialisation
// in a fresh process, reports one error code and the two version texts, and
// exits, so a test can read the NVRAM fields after the writer has ended.
//   tool_nvram_writer CODE SERVICE-VERSION FIRMWARE-VERSION
#include <cstdio>
#include <string>

#include "CTool.h"
#include "os/text.h"
#include "service_statics.h"

extern "C" int SetExtraValue(const char*, const char*) { return 0; }

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: tool_nvram_writer CODE SERVICE-VERSION FIRMWARE-VERSION\n");
    return 2;
  }
  InitialiseServiceStatics();
  if (g_pTool == nullptr) return 1;
  g_pTool->WriteErrorCode(os::Utf8ToWide(argv[1]), L"written by the test", L"01");
  g_pTool->WriteSPVersion(os::Utf8ToWide(argv[2]));
  g_pTool->WriteEPVersion(os::Utf8ToWide(argv[3]));
  return 0;
}
