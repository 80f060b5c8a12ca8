// The converter's constant tables. A keyword's position is the parameter number it is
// written under; a value word's position is the code written for it.
#include <cstring>

#include "converter/conversion.h"

const char* const KeywordTable[KEYWORD_COUNT] = {
    // Global section.
    "#Comentarios", "Autotrigger", "Autoreboot", "Time", "ClockSource", "TriggerSource",
    "ChannelBlocksize", "DigitizationRate", "PreEventTime", "AutorityCode", "NetworkName",
    "NetworkNodeId",
    // One channel entry (12 .. 20), repeated per channel.
    "Ch", "StName", "Component", "Display", "Gain", "Card", "Line", "VCO", "Active",
    // Spectral section (21 .. 37) and the global channel list (38).
    "Spectral", "CalibrationRecording", "BandRecording", "BandLimits=", "MaxCalibrationTime",
    "BuffersToAverange", "LowCut", "HighCut", "RsamRatio", "RsamThrsh", "PathName", "Freerun",
    "InitialState", "RecorderSetting", "PathName", "BlockTime", "ChannelList", "Ch",
    // 39 .. 49: fillers that the search passes over.
    "aaa", "bbb", "ccc", "ddd", "eee", "fff", "ggg", "hhh", "iii", "jjj", "kkk",
    // Sound-card section (50 .. 74).
    "SoundCard", "Card1", "Set", "Active", "Card2", "Set", "Active", "Card3", "Set", "Active",
    "Card4", "Set", "Active", "SetCard1", "LineRight", "LineLeft", "SetCard2", "LineRight",
    "LineLeft", "SetCard3", "LineRight", "LineLeft", "SetCard4", "LineRight", "LineLeft",
    // 75 .. 99: fillers.
    "aaa", "bbb", "ccc", "ddd", "eee", "fff", "ggg", "hhh", "iii", "jjj", "kkk",
    "aaa", "bbb", "ccc", "ddd", "eee", "fff", "ggg", "hhh", "iii", "jjj", "kkk",
    "aaa", "bbb", "ccc",
    // One subnet block (100 .. 131), repeated per subnet.
    "Subnet", "Name", "CriticalNu", "CriticalMu", "EventAlertBell", "PreEventTime",
    "MinEventTime", "MaxEventTime", "TriggerSetting", "FirstDifference", "STAverageWindow",
    "CriticalAlpha", "CriticalBeta", "CriticalGamma", "EventContinuationCount", "FFTEnabled",
    "HypoEnabled", "LogPathName", "TriggerConfirmationCount", "VariableUno", "VariableDos",
    "VariableTres", "TriggerTimeLimit", "MinTriggerTime", "MaxTriggerTime", "ChannelList", "Ch",
    "RecorderSetting", "BlockTime", "PathName", "ChannelList", "Ch",
};

const char* const ValueWordTable[VALUE_WORD_COUNT] = {
    "0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10", "11", "12",
    "13", "14", "15", "16", "17", "18", "19", "20", "21", "22", "23", "24", "25",
    "26", "27", "28", "29", "30", "31", "32", "33", "34", "35", "36", "37", "38",
    "39", "40", "41", "42", "43", "44", "45", "46", "47", "48", "49", "50", "51",
    "52", "53", "54", "55", "56", "57", "58", "59", "60", "61", "62", "63",
    "KRQ",                                             // 64: format signature
    "ON", "OFF",                                       // 65, 66
    "128", "256", "512", "1024",                       // 67 .. 70
    "INTERNAL", "EXTERNAL",                            // 71, 72
    "86.1328125", "172.265625", "344.53125",           // 73 .. 75
    "100.00", "150.00", "200.00", "250.00", "300.00", "350.00",
    "400.00", "450.00", "500.00", "600.00", "700.00", "800.00",  // 76 .. 87
    "t", "v", "n", "e",                                // 88 .. 91
    "R", "L",                                          // 92, 93
    "64",                                              // 94
    "OVI", "OVA", "OVS", "OVP", "OVM",                 // 95 .. 99
    "680", "1020", "1360", "1700", "2040", "2380", "2720", "3060",  // 100 .. 107
    "Blaster",                                         // 108
    // 109 .. 127: empty words, which no value matches.
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
};

int FindValueCode(std::string_view value) {
    if (value.empty()) return 0;
    for (int code = 0; code < VALUE_WORD_COUNT; ++code) {
        const std::string_view word = ValueWordTable[code];
        if (value.size() <= word.size() && word.compare(0, value.size(), value) == 0) return code;
    }
    return VALUE_CODE_NO_MATCH;
}

bool IsTextKeyword(int number) {
    switch (number) {
    case 3: case 9: case 10: case 11: case 13: case 24: case 25: case 27: case 28: case 31:
    case 35: case 52: case 55: case 58: case 61: case 101: case 106: case 117: case 129:
        return true;
    default:
        return false;
    }
}
