/*
 * Defines the process-wide board globals, both constant-initialised before any dynamic
 * initialiser.
 */
#include "board_binding.h"

constinit CPX7100DLLWrapper g_PX7100DLL{CPX7100DLLWrapper::Deferred{}};
constinit void* g_pNvramSysArea = nullptr;
