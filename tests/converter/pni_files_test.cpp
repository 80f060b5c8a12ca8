// Pni and Orvex as the program and scripts see them: exported by name from
// liborvexdll.so, converting the real files on drive C, never leaving a broken uno.pni.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../config/station_root.h"
#include "converter/conversion.h"
#include "converter/orvexdll.h"

namespace {

const char kInput[] = "#Comentarios=KRQ;\nAutotrigger=ON;\nAutoreboot=OFF;\nTime=UTC;\n";
const char kOutput[] = "0\t64\n1\t65\n2\t66\n3\tUTC\n";

TEST(PniExports, AreFoundByTheirPlainNames) {
    void* library = dlopen(ORVEX_DLL_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Export = double (*)(double, double);
    auto pni = reinterpret_cast<Export>(dlsym(library, "Pni"));
    auto orvex = reinterpret_cast<Export>(dlsym(library, "Orvex"));
    ASSERT_NE(pni, nullptr);
    ASSERT_NE(orvex, nullptr);
    StationRoot root;  // no uno.inp: the export converts nothing and still answers
    EXPECT_EQ(pni(2.5, 1.25), 3.75);
    EXPECT_EQ(orvex(2.5, 1.25), 1.25);
    EXPECT_FALSE(root.Exists("rezu/pni/uno.pni"));
    dlclose(library);
    EXPECT_EQ(Pni(2.5, 1.25), 3.75);
    EXPECT_EQ(Orvex(1.0, 4.0), -3.0);
}

TEST(PniFiles, ConvertsAndReplacesTheWholeOldFile) {
    StationRoot root;
    root.Write("rezu/pni/uno.inp", kInput);
    root.Write("rezu/pni/uno.pni", std::string(5000, 'x'));
    EXPECT_EQ(Pni(0, 0), 0.0);
    EXPECT_EQ(root.Read("rezu/pni/uno.pni"), kOutput);
    EXPECT_FALSE(root.Exists("rezu/pni/uno.pni.tmp"));
}

TEST(PniFiles, FindsExistingFilesWhateverTheirCase) {
    StationRoot root;
    std::filesystem::rename(root.Host("rezu/pni"), root.Host("rezu/PNI"));
    root.Write("rezu/PNI/UNO.INP", kInput);
    root.Write("rezu/PNI/UNO.PNI", "old");
    Pni(0, 0);
    EXPECT_EQ(root.Read("rezu/PNI/UNO.PNI"), kOutput);
    EXPECT_FALSE(root.Exists("rezu/PNI/uno.pni"));
}

TEST(PniFiles, MissingInputLeavesTheOldFileUntouched) {
    StationRoot root;
    root.Write("rezu/pni/uno.pni", "0\t64\n6\t69\n");
    EXPECT_EQ(ConvertConfigurationFile(CONVERTER_INPUT_PATH, CONVERTER_OUTPUT_PATH), CONVERT_NO_INPUT);
    EXPECT_EQ(Pni(0, 0), 0.0);
    EXPECT_EQ(root.Read("rezu/pni/uno.pni"), "0\t64\n6\t69\n");
    EXPECT_FALSE(root.Exists("rezu/pni/uno.pni.tmp"));

    std::filesystem::create_directory(root.Host("rezu/pni/uno.inp"));  // opens, cannot be read
    EXPECT_EQ(ConvertConfigurationFile(CONVERTER_INPUT_PATH, CONVERTER_OUTPUT_PATH), CONVERT_NO_INPUT);
    EXPECT_EQ(root.Read("rezu/pni/uno.pni"), "0\t64\n6\t69\n");
}

TEST(PniFiles, FailedWriteLeavesTheOldFileUntouched) {
    StationRoot root;
    root.Write("rezu/pni/uno.inp", kInput);
    root.Write("rezu/pni/uno.pni", "old");
    std::filesystem::create_directory(root.Host("rezu/pni/uno.pni.tmp"));
    EXPECT_EQ(ConvertConfigurationFile(CONVERTER_INPUT_PATH, CONVERTER_OUTPUT_PATH),
              CONVERT_WRITE_FAILED);
    EXPECT_EQ(root.Read("rezu/pni/uno.pni"), "old");
}

TEST(PniFiles, NewFileWhenThereWasNone) {
    StationRoot root;
    root.Write("rezu/pni/uno.inp", "");
    Pni(0, 0);
    ASSERT_TRUE(root.Exists("rezu/pni/uno.pni"));
    EXPECT_EQ(root.Read("rezu/pni/uno.pni"), "");
}

int RunConvert(const std::string& arguments) {
    const std::string command = std::string(ORVEX_CONVERT_PROGRAM) + " " + arguments + " 2>&1";
    return std::system(command.c_str());
}

TEST(OrvexConvert, ConvertsUnderTheGivenRootOrSaysWhyNot) {
    StationRoot root;
    EXPECT_NE(RunConvert("--root " + root.Path() + " >/dev/null"), 0);
    EXPECT_FALSE(root.Exists("rezu/pni/uno.pni"));

    root.Write("rezu/pni/uno.inp", kInput);
    EXPECT_EQ(RunConvert("--root " + root.Path() + " >/dev/null"), 0);
    EXPECT_EQ(root.Read("rezu/pni/uno.pni"), kOutput);

    EXPECT_NE(RunConvert("--bogus >/dev/null"), 0);
}

TEST(OrvexConvert, DefaultRootFollowsXdgDataHome) {
    StationRoot root;
    std::filesystem::create_directories(root.Host("orvex/c/rezu/pni"));
    root.Write("orvex/c/rezu/pni/uno.inp", kInput);
    const std::string command = "XDG_DATA_HOME=" + root.Path() + " " + ORVEX_CONVERT_PROGRAM +
                                " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(root.Read("orvex/c/rezu/pni/uno.pni"), kOutput);
}

}  // namespace
