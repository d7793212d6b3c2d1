#pragma once
// The maker's trace logger library, which the text terminal service links
// against and only calls.
//
// WriteTraceLine records one trace line made of five narrow texts: class,
// component, kind ("Normal"/"Error"), function label and message. A null text
// counts as empty. Thread-safe; never blocks for long. The result is 1 when
// the line was recorded and 0 otherwise; callers may ignore it.
extern "C" int WriteTraceLine(const char* traceClass, const char* component, const char* kind,
                              const char* function, const char* message);
