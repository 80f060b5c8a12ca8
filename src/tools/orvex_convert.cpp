// orvex-convert: converts c:\rezu\pni\uno.inp into c:\rezu\pni\uno.pni once, with the
// station's converter library, for operators and scripts.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "converter/conversion.h"
#include "converter/orvexdll.h"
#include "platform/paths.h"

namespace {

void Usage(FILE* out) {
    std::fputs("usage: orvex-convert [--root DIR]\n"
               "  Converts C:\\REZU\\PNI\\UNO.INP into C:\\REZU\\PNI\\UNO.PNI.\n"
               "  --root DIR  the directory that stands for drive C\n"
               "              (default $XDG_DATA_HOME/orvex/c or ~/.local/share/orvex/c)\n",
               out);
}

}  // namespace

int main(int argc, char** argv) {
    std::string root = DefaultDriveRoot();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
            root = argv[++i];
        } else if (std::strncmp(argv[i], "--root=", 7) == 0) {
            root = argv[i] + 7;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            Usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "orvex-convert: unknown argument '%s'\n", argv[i]);
            Usage(stderr);
            return 1;
        }
    }
    SetDriveRoot(root);

    const std::string input = ResolvePath(CONVERTER_INPUT_PATH);
    // Checked here because the library reports nothing: a missing or unreadable input
    // leaves uno.pni untouched, which a script must not take for success.
    FILE* probe = OpenStationFile(CONVERTER_INPUT_PATH, "rb");
    int error = probe == nullptr ? errno : 0;
    if (probe != nullptr) {
        std::fgetc(probe);
        if (std::ferror(probe)) error = errno;
        std::fclose(probe);
    }
    if (error != 0) {
        std::fprintf(stderr,
                     "orvex-convert: cannot read the configuration %s (%s); "
                     "nothing converted, uno.pni left as it was\n",
                     input.c_str(), std::strerror(error));
        return 1;
    }

    Pni(0, 0);
    std::printf("orvex-convert: %s -> %s\n", input.c_str(),
                ResolvePath(CONVERTER_OUTPUT_PATH).c_str());
    return 0;
}
