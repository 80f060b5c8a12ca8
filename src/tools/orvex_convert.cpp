// orvex-convert: converts c:\rezu\pni\uno.inp into c:\rezu\pni\uno.pni once, with the
// station's converter library, for operators and scripts.
#include <cstdio>
#include <cstring>
#include <string>

#include "converter/conversion.h"
#include "platform/paths.h"

namespace {

void Usage(FILE* out) {
    std::fputs("usage: orvex-convert [--root DIR]\n"
               "  Converts C:\\REZU\\PNI\\UNO.INP into C:\\REZU\\PNI\\UNO.PNI.\n"
               "  --root DIR  the directory that stands for drive C\n"
               "              (default $XDG_DATA_HOME/orvex/c or ~/.local/share/orvex/c)\n"
               "  Exit status: 0 converted (a conversion that stopped at a keyword it did\n"
               "  not find is written as far as it went and named on standard error);\n"
               "  1 uno.inp unreadable or uno.pni not written (uno.pni left as it was);\n"
               "  2 wrong arguments.\n",
               out);
}

}  // namespace

int main(int argc, char** argv) {
    std::string root = DefaultDriveRoot();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--root") == 0) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                std::fprintf(stderr, "orvex-convert: option --root needs a value (the directory "
                                     "that stands for drive C)\n");
                return 2;
            }
            root = argv[++i];
        } else if (std::strncmp(argv[i], "--root=", 7) == 0) {
            if (argv[i][7] == '\0') {
                std::fprintf(stderr, "orvex-convert: option --root needs a value (the directory "
                                     "that stands for drive C)\n");
                return 2;
            }
            root = argv[i] + 7;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            Usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "orvex-convert: unknown argument '%s'\n", argv[i]);
            Usage(stderr);
            return 2;
        }
    }
    SetDriveRoot(root);

    // The same conversion as the library's Pni, with what Pni cannot tell its caller: a
    // failed read or write (exit 1, uno.pni untouched) or a conversion that stopped at a
    // keyword it never found (uno.pni holds the lines before it, as the converter always
    // wrote it; the keyword is named so the operator knows what to fix).
    const std::string input = ResolvePath(CONVERTER_INPUT_PATH);
    const std::string output = ResolvePath(CONVERTER_OUTPUT_PATH);
    ConversionReport report;
    ConvertConfigurationFile(CONVERTER_INPUT_PATH, CONVERTER_OUTPUT_PATH, &report);
    const std::string problem = DescribeConversionProblem(report);
    if (report.Result != CONVERT_OK) {
        std::fprintf(stderr, "orvex-convert: %s -> %s: %s\n", input.c_str(), output.c_str(), problem.c_str());
        return 1;
    }
    if (!problem.empty())
        std::fprintf(stderr, "orvex-convert: %s -> %s: %s\n", input.c_str(), output.c_str(), problem.c_str());
    else
        std::printf("orvex-convert: %s -> %s (%d lines)\n", input.c_str(), output.c_str(), report.End.LinesWritten);
    return 0;
}
