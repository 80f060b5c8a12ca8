// The keyword search, value collection, lists and look-aheads of the conversion, on
// fragments that start at the keyword each case is about.
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "converter/conversion.h"

namespace {

struct ConversionCase {
    const char* name;
    int firstKeyword;
    std::string input;
    std::string expected;
};
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }


class Conversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, WritesTheLinesOfTheFormat) {
    EXPECT_EQ(ConvertConfigurationText(GetParam().input, GetParam().firstKeyword),
              GetParam().expected);
}

const std::string kPad28(28, ' ');
const std::string kPad8(8, ' ');

const ConversionCase kCases[] = {
    {"Signature", 0, "#Comentarios=KRQ; red de prueba\n", "0\t64\n"},
    {"GlobalSection", 0,
     "#Comentarios=KRQ;\nAutotrigger=ON;\nAutoreboot=OFF;\nTime=UTC;\nClockSource=INTERNAL;\n"
     "TriggerSource=EXTERNAL;\nChannelBlocksize=512;\nDigitizationRate=86.1328125;\n"
     "PreEventTime=10;\nAutorityCode=OVS;\nNetworkName=OVS;\nNetworkNodeId=N1;\n",
     "0\t64\n1\t65\n2\t66\n3\tUTC\n4\t71\n5\t72\n6\t69\n7\t73\n8\t10\n9\tOVS\n10\tOVS\n11\tN1\n"},
    {"ChannelEntryThenSpectral", 12,
     "Ch=1; StName=AAAA; Component=v; Display=ON; Gain=64; Card=Blaster; Line=L; VCO=680; "
     "Active=ON;\nSpectral {\nCalibrationRecording=OFF;",
     "12\t1\n13\tAAAA\n14\t89\n15\t65\n16\t94\n17\t108\n18\t93\n19\t100\n20\t65\n22\t66\n"},
    {"ChannelEntriesRepeat", 19,
     "VCO=680; Active=ON;\nCh=2; StName=B; Component=n; Display=OFF; Gain=2; Card=Bla; "
     "Line=R; VCO=680; Active=OFF;",
     "19\t100\n20\t65\n12\t2\n13\tB\n14\t90\n15\t66\n16\t2\n17\t108\n18\t92\n19\t100\n20\t66\n"},
    {"SubnetOpening", 100, "Subnet {\n  Name=Norte;\n  CriticalNu=2;\n", "101\tNorte\n102\t2\n"},
    {"RateWords", 7, "DigitizationRate=172.265625; PreEventTime=44100;", "7\t74\n8\t128\n"},
    {"GainWords", 16, "Gain=64;", "16\t94\n"},
    {"GainWithoutAWord", 16, "Gain=65;", "16\t128\n"},
    {"TextKeepsItsSpaces", 13, "StName= AB C ;", "13\t AB C \n"},
    {"BandLimitsList", 24, "BandLimits={0.5,2.0,8.0} MaxCalibrationTime=60;",
     "24\t0.5\n24\t2.0\n24\t8.0\n25\t60\n"},
    {"BandLimitsEmptyElement", 24, "BandLimits={1,,3}", "24\t1\n24\t\n24\t3\n"},
    {"BandLimitsAfterASpace", 24, "BandLimits= {1,2}", "24\t{1\n24\t2\n"},
    {"BandLimitsOneValue", 24, "BandLimits==5;", "24\t5\n"},
    {"SpectralConsumesSpaceAndBrace", 21, "Spectral CCalibrationRecording=1;", "22\t1\n"},
    {"KeywordFollowedByALetter", 12, "Chx=1; Ch=2;", "12\t2\n"},
    {"DoubledFirstLetterIsMissed", 12, "CCh=1; Ch=3;", "12\t3\n"},
    {"PartialMatchIsNotRetried", 6, "ChannelBlockChannelBlocksize=128;", ""},
    {"FirstCharacterAfterEqualsIsTaken", 16, "Gain=;5;", "16\t128\n"},
    {"TerminatorsEndValues", 3, "Time=a,b", "3\ta\n"},
    {"ClosingBracketEndsAValue", 3, "Time=(x)y;", "3\t(x\n"},
    {"LineEndsBelongToTheValue", 3, "Time=a\nb;", "3\ta\nb\n"},
    {"CarriageReturnLineFeedIsOneLineEnd", 3, "Time=a\r\nb;", "3\ta\nb\n"},
    {"LoneCarriageReturnStays", 3, "Time=a\rb;", "3\ta\rb\n"},
    {"KeywordsOutOfOrderAreSkipped", 0, "Gain=5; Autotrigger=ON; #Comentarios=KRQ;", "0\t64\n"},
    {"KeywordWithinAWordIsFound", 3, "xTime=UTC;", "3\tUTC\n"},
    {"InputEndsInsideAValue", 0, "#Comentarios=KRQ; Autotrigger=ON", "0\t64\n"},
    {"InputEndsRightAfterEquals", 0, "#Comentarios=", ""},
    {"ValueAfterAnEmptyKeyword", 20, "Active ON; Ch=2; Spectral {CalibrationRecording=1;",
     "22\t1\n"},
    {"BraceWithinTwentyNineGoesToSpectral", 20,
     "Active=ON;" + kPad28 + "{ Ch=2; Spectral {CalibrationRecording=1;", "20\t65\n22\t1\n"},
    {"BraceBeyondTwentyNineIsTheNextChannel", 20,
     "Active=ON; " + kPad28 + "{ Ch=2; Spectral {CalibrationRecording=1;", "20\t65\n12\t2\n"},
    {"GlobalListGoesOnWithinNine", 38,
     "Ch=1;" + kPad8 + "Ch=2;\n  }\n}\nSoundCard {Card1=Blaster;", "38\t1\n38\t2\n51\t108\n"},
    {"GlobalListEndsBeyondNine", 38,
     "Ch=1; " + kPad8 + "Ch=2;\n  }\n}\nSoundCard {Card1=Blaster;", "38\t1\n51\t108\n"},
    // The C of SoundCard close behind the last entry reads as another Ch.
    {"GlobalListLookAheadSeesAnyC", 38, "Ch=1;\nSoundCard {Card1=Blaster;", "38\t1\n"},
    {"LastLineLeftGoesToSubnets", 74, "LineLeft=L; } Subnet { Name=Sur;", "74\t93\n101\tSur\n"},
    {"SubnetFirstList", 126,
     "Ch=0; Ch=3;\n  }\n  RecorderSetting=ON; BlockTime=60; PathName=C:\\X;",
     "126\t0\n126\t3\n127\t65\n128\t60\n129\tC:\\X\n"},
    {"SubnetSecondListThenNextSubnet", 131,
     "Ch=0;\n  Ch=1;\n  }\n}\nSubnet {\n  Name=Sur;\n",
     "131\t0\n131\t1\n101\tSur\n"},
    {"SecondListChWithoutValueEndsTheSearch", 131, "Ch {Ch=1; Subnet { Name=Sur;", ""},
    {"FillerWordsAreLiteralKeywords", 39, "aaa=1; bbb=2;", "39\t1\n40\t2\n"},
    {"LongValueIsCut", 3, "Time=" + std::string(200, 'x') + ";", "3\t" + std::string(127, 'x') + "\n"},
    {"ValueEndsAtANulByte", 3, std::string("Time=ab\0cd;", 11), "3\tab\n"},
};

INSTANTIATE_TEST_SUITE_P(Converter, Conversion, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
