#pragma once
// The tests reach the child-process helpers under their own namespace.
#include "child_process/child_process.h"

namespace testing_support {

using child_process::ChildProcess;
using child_process::RunProgram;
using child_process::RunResult;

}  // namespace testing_support
