#pragma once
// How the screen control tells what went wrong. Its methods answer the
// calling program with 0 only, so every failure inside them is also said on
// standard error, one line each, prefixed "Vistra: ".
#include <string_view>

namespace vistra {

// Writes "Vistra: <text>" and a line end to standard error.
void ReportProblem(std::string_view text);

// For a catch (...) block of `method`: reports the exception being handled
// (its what() when it is a std::exception) and returns 0, the method's
// failure result. Only valid while an exception is being handled.
int ReportFailedMethod(const char* method) noexcept;

}  // namespace vistra
