#include "output/file_naming.h"

#include <cstdio>

int32_t DateNumber(int year, int month, int day)
{
    int yy = year - 2000;
    if (yy >= 100) yy %= 100;
    return yy * 10000 + month * 100 + day;
}

void DateText(int32_t dateNumber, char* out)
{
    const int length = snprintf(out, 12, "%d", static_cast<int>(dateNumber));
    if (length == 5) {
        for (int i = 5; i >= 0; --i) out[i + 1] = out[i];
        out[0] = '0';
    }
}

void SequenceText(int16_t sequence, char* out)
{
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    const int value = sequence < 0 ? 0 : sequence;
    if (value < 36) {
        out[0] = '0';
        out[1] = kDigits[value];
        out[2] = '\0';
        return;
    }
    // Beyond "zz" the text simply grows; the opener never gets that far.
    char reversed[8];
    int count = 0;
    for (int rest = value; rest > 0 && count < 7; rest /= 36) reversed[count++] = kDigits[rest % 36];
    for (int i = 0; i < count; ++i) out[i] = reversed[count - 1 - i];
    out[count] = '\0';
}
