// kivread: the reader and editor of the point's message base.
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/log.h"
#include "core/msgbase.h"
#include "reader/shell/folder.h"
#include "reader/shell/kivread.h"
#include "reader/screen/colors.h"

/// Colour and attribute lines of the configuration.
void spezExt(const char* line) { colorConfigLine(line); }

int main(int argc, char** argv) {
    ProgName = "kivread";
    std::setlocale(LC_ALL, "");
    // The only options are -c/--config with a following file name and -bw/--black-white. Any other
    // argument, or -c without a name, returns status 1 before anything is loaded.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--config") || !std::strcmp(argv[i], "-c")) {
            if (i + 1 >= argc) {
                printERR("No config-file specified!\n");
                return 1;
            }
            ConfigName = argv[++i];
        } else if (!std::strcmp(argv[i], "--black-white") || !std::strcmp(argv[i], "-bw")) {
            force_bw = 1;
        } else {
            printERR("Unknown param '%s'!\n", argv[i]);
            return 1;
        }
    }
    if (!loadrc(1)) {
        printERR("\nError while processing ~/.kivrarc\n");
        return 1;
    }
    Log("*Kivra running Editor");
    // A failed init, such as a missing message base, goes through failKivra, which saves nothing.
    if (!init()) {
        failKivra();
        return 1;
    }
    // With reFld set, the folder list comes up before the message view.
    if (reFld) FolderShell();
    mainloop();
    endKivra();
    return 0;
}
