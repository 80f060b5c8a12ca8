// The station's texts are bytes: its own are UTF-8, but names from an operator's older
// uno.inp (station names, the network name, and so file paths) are often Latin-1.
#pragma once
#include <string>
#include <string_view>

// UTF-8 for drawing and showing: valid UTF-8 sequences pass unchanged, and every other
// byte is taken as the Latin-1 character of that number, so a mixed text ("Estación"
// from the station with "PEÑA" in Latin-1 from the file) shows whole.
std::string TextAsUtf8(std::string_view text);
