// Pni and Orvex as the program and scripts see them: exported by name from
// liborvexdll.so, converting the real files on drive C, never leaving a broken uno.pni.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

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

struct Output {
    int status;
    std::string text;
};
Output RunConvertOutput(const std::string& arguments) {
    const std::string command = std::string(ORVEX_CONVERT_PROGRAM) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    char buffer[1024];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, count);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

// A failed write is an error with the system's reason; a conversion that stopped at a
// keyword it never found names the keyword; a --root without a value says so.
TEST(OrvexConvert, SaysWhatWentWrong) {
    StationRoot root;
    root.Write("rezu/pni/uno.inp", kInput);
    root.Write("rezu/pni/uno.pni", "old");
    std::filesystem::create_directory(root.Host("rezu/pni/uno.pni.tmp"));
    Output run = RunConvertOutput("--root " + root.Path());
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.text.find("No se pudo escribir c:\\rezu\\pni\\uno.pni (Is a directory)"),
              std::string::npos)
        << run.text;
    EXPECT_EQ(root.Read("rezu/pni/uno.pni"), "old");

    std::filesystem::remove(root.Host("rezu/pni/uno.pni.tmp"));
    run = RunConvertOutput("--root " + root.Path());
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.text.find("no se encontró la palabra clave «ClockSource» (parámetro 4)"),
              std::string::npos)
        << run.text;
    EXPECT_NE(run.text.find("uno.pni contiene solo las 4 líneas escritas antes"), std::string::npos);
    EXPECT_EQ(root.Read("rezu/pni/uno.pni"), kOutput);

    root.Write("rezu/pni/uno.inp", "#Comentarios=KRQ;\nAutotrigger=ON");
    run = RunConvertOutput("--root " + root.Path());
    EXPECT_NE(run.text.find("uno.inp termina dentro del valor del parámetro 1 (Autotrigger)"),
              std::string::npos)
        << run.text;

    root.Write("rezu/pni/uno.inp", ReadSourceFile("tests/config/fixtures/full_uno.inp"));
    run = RunConvertOutput("--root " + root.Path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.text.find("antes de tiempo"), std::string::npos) << run.text;

    for (const char* arguments : {"--root", "--root="}) {
        run = RunConvertOutput(arguments);
        EXPECT_EQ(run.status, 2) << arguments;
        EXPECT_NE(run.text.find("option --root needs a value"), std::string::npos) << run.text;
    }
}

// The library shows its two entry points and nothing else; the program has its own
// path code, which shares the root with the library's through the environment.
// The dynamic symbols `nm -D` lists for a binary with the given option.
std::vector<std::string> DynamicSymbols(const std::string& option, const std::string& binary) {
    const std::string command = "nm -D " + option + " " + binary;
    std::vector<std::string> names;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        const size_t space = text.rfind(' ');
        names.push_back(space == std::string::npos ? text : text.substr(space + 1));
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return names;
}

TEST(PniExports, LibraryExportsOnlyItsTwoEntryPoints) {
    EXPECT_EQ(DynamicSymbols("--defined-only", ORVEX_DLL_FILE), (std::vector<std::string>{"Orvex", "Pni"}));
    // The station has path code of its own: nothing of it comes from the library.
    for (const std::string& name : DynamicSymbols("--undefined-only", ORVEX_STATION_PROGRAM))
        for (const char* own : {"ResolvePath", "SetDriveRoot", "OpenStationFile", "SyncFile"})
            EXPECT_EQ(name.find(own), std::string::npos) << name;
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
