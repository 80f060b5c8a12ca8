// The exports of liborvexdll.so, with C linkage so the program and scripts find them
// by name.
#pragma once

// Everything else in the library is hidden: these two are its whole interface.
#define ORVEXDLL_EXPORT __attribute__((visibility("default")))

extern "C" {
// Converts c:\rezu\pni\uno.inp into c:\rezu\pni\uno.pni; returns a + b. The arguments
// take no part in the conversion and nothing is reported to the caller.
ORVEXDLL_EXPORT double Pni(double a, double b);
// Returns a - b.
ORVEXDLL_EXPORT double Orvex(double a, double b);
}
