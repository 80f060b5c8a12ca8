// The exports of liborvexdll.so, with C linkage so the program and scripts find them
// by name.
#pragma once

extern "C" {
// Converts c:\rezu\pni\uno.inp into c:\rezu\pni\uno.pni; returns a + b. The arguments
// take no part in the conversion and nothing is reported to the caller.
double Pni(double a, double b);
// Returns a - b.
double Orvex(double a, double b);
}
