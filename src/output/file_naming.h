// Day directories and data file names: "C:\REZU\" date "\" date sequence "." network.
#pragma once
#include <cstdint>

// The last sequence number of a day: "zz".
constexpr int16_t LAST_FILE_SEQUENCE = 1295;

// yy * 10000 + month * 100 + day, yy the year after 2000 taken modulo 100.
int32_t DateNumber(int year, int month, int day);
// The date number in decimal; five digits (2001 ... 2009) get a leading "0", shorter
// texts (the year 2000) stay as they are. Room for 12 characters.
void DateText(int32_t dateNumber, char* out);
// Base 36 with lower-case letters, at least two digits ("00" ... "zz", 36 is "10").
// Room for 8 characters.
void SequenceText(int16_t sequence, char* out);
