// The start-up refusal: which loaded configurations are refused, and how it is said.
#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <string>
#include <vector>

#include "config/configuration_check.h"
#include "config/configuration_record.h"
#include "config/parameter_file.h"

namespace {

// A configuration the station runs with: 512 samples, 172 Hz, two active channels
// (gains 1 and 64) on
// two subnets, a period of 10 minutes.
const std::string kGood =
    "0\t64\n6\t69\n7\t74\n8\t10\n"
    "20\t65\n20\t65\n16\t1\n16\t94\n18\t93\n19\t100\n18\t92\n19\t107\n"
    "101\tNorte\n102\t2\n119\t15\n120\t30\n101\tSur\n102\t2\n119\t1\n120\t1\n";

void LoadAndDerive(const std::string& text) {
    ResetConfigurationRecord();
    std::string copy = text;
    FILE* file = fmemopen(copy.data(), copy.size(), "r");
    ASSERT_EQ(ApplyParameterLines(file), 0);
    std::fclose(file);
    DeriveChannelCounts();
    DeriveDisplayCounts();
}

TEST(ConfigurationCheck, AcceptsARunnableConfiguration) {
    LoadAndDerive(kGood);
    EXPECT_TRUE(ListConfigurationProblems().empty());
}

struct ProblemCase {
    const char* name;
    std::string extraLines;             // applied after the good configuration
    std::vector<std::string> expected;  // one fragment per expected problem, in order
};
void PrintTo(const ProblemCase& c, std::ostream* os) { *os << c.name; }


class ConfigurationProblems : public testing::TestWithParam<ProblemCase> {};

TEST_P(ConfigurationProblems, AreNamedWithValueAndWhatIsAccepted) {
    LoadAndDerive(kGood + GetParam().extraLines);
    const std::vector<std::string> problems = ListConfigurationProblems();
    ASSERT_EQ(problems.size(), GetParam().expected.size());
    for (size_t i = 0; i < problems.size(); ++i)
        EXPECT_NE(problems[i].find(GetParam().expected[i]), std::string::npos)
            << problems[i] << "\n  lacks: " << GetParam().expected[i];
}

const ProblemCase kProblemCases[] = {
    {"NoRateFactor", "7\t80\n", {"DigitizationRate vale 300 Hz"}},
    {"OtherRateAfterAMainOne", "7\t76\n", {"DigitizationRate vale 100 Hz"}},
    {"PreEventTimeZero", "8\t0\n", {"PreEventTime vale 0 minutos: se aceptan de 1 a 60"}},
    {"PreEventTimeAboveAnHour", "8\t61\n", {"PreEventTime vale 61"}},
    {"PreEventTimeNegative", "8\t-5\n", {"PreEventTime vale -25"}},
    {"PreEventTimeAnHour", "8\t60\n", {}},
    {"VcoUnmatchedOnAWalkedSlot",
     "20\t66\n20\t65\n16\t1\n16\t1\n18\t93\n19\t128\n",  // slot 4 on: slots 3 and 4 are walked
     {"VCO del canal 3 (línea L) tiene el código 128, que no es una subportadora: se "
      "aceptan 680, 1020, 1360, 1700, 2040, 2380, 2720 o 3060 Hz"}},
    {"VcoBeyondTheWalkedSlotsIsNoProblem", "18\t93\n19\t128\n", {}},
    {"VariableUnoZero", "101\tVolcan\n102\t1\n120\t5\n",
     {"VariableUno de la subred 3 vale 0"}},
    {"VariableDosZero", "101\tVolcan\n102\t1\n119\t5\n",
     {"VariableDos de la subred 3 vale 0"}},
    {"SubnetWithoutCriticalNu", "101\tVolcan\n",
     {"VariableUno de la subred 3", "VariableDos de la subred 3"}},
    // An active channel with gain 0 records a flat line of 2048: refused, naming the
    // channel and the code (3 is the word "3"; 128 a word that matched nothing).
    {"ActiveChannelWithGainThree", "20\t65\n16\t3\n",
     {"El parámetro Gain del canal 3 tiene el código 3, que no es una ganancia: se aceptan 1, "
      "2, 4, 8, 16, 32, 64, 128, 256, 512 o 1024"}},
    {"ActiveChannelsWithoutGainLines", "20\t65\n20\t66\n20\t65\n16\t128\n",
     {"Gain del canal 3 tiene el código 128", "El canal 5 está activo y no tiene parámetro Gain"}},
    {"InactiveChannelWithoutGainIsNoProblem", "20\t66\n", {}},
    {"UnreadableLineIsAProblem", "\n8 5\n", {"La línea 22 de uno.pni no se puede leer («8 5»)"}},
};

INSTANTIATE_TEST_SUITE_P(Check, ConfigurationProblems, testing::ValuesIn(kProblemCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Problems that come from uno.inp say how to fix them there: the converter.
TEST(ConfigurationCheck, ProblemsFromUnoInpPointAtTheConverter) {
    LoadAndDerive(kGood + "7\t80\n6\t5\n8\t0\n20\t65\n18\t93\n19\t128\n101\tX\n");
    const std::vector<std::string> problems = ListConfigurationProblems();
    ASSERT_GE(problems.size(), 5u);
    for (const std::string& problem : problems)
        EXPECT_NE(problem.find("Corríjalo en c:\\rezu\\pni\\uno.inp y conviértalo de nuevo (menú "
                               "Configuración, «Convertir Uno.inp a Uno.pni», u orvex-convert)."),
                  std::string::npos)
            << problem;
}

TEST(ConfigurationCheck, EmptyFileListsEveryStartUpProblem) {
    LoadAndDerive("");
    const std::vector<std::string> problems = ListConfigurationProblems();
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_NE(problems[0].find("DigitizationRate vale 0 Hz"), std::string::npos);
    EXPECT_NE(problems[1].find("ChannelBlocksize"), std::string::npos);
    EXPECT_NE(problems[1].find("128, 256, 512 o 1024"), std::string::npos);
    EXPECT_NE(problems[2].find("Ningún canal está activo"), std::string::npos);
}

TEST(ConfigurationCheck, ReportShowsOneBoxPerProblem) {
    LoadAndDerive("6\t5\n");
    testing::internal::CaptureStderr();
    const int count = ReportConfigurationProblems();
    const std::string boxes = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count, 3);
    size_t shown = 0;
    for (size_t at = boxes.find("[Error ORVEX.EXE] "); at != std::string::npos;
         at = boxes.find("[Error ORVEX.EXE] ", at + 1))
        ++shown;
    EXPECT_EQ(shown, 3u) << boxes;

    LoadAndDerive(kGood);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReportConfigurationProblems(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
