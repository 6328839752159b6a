// Feeds arbitrary bytes to the tosser's packet import. An input whose first
// byte is even gets a valid header addressed to the fuzzing point in front,
// so that most inputs reach the messages; odd ones are taken as whole packets.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/config.h"
#include "core/file.h"
#include "core/log.h"
#include "tosser/toss.h"
#include "tosser/tosspath.h"

void spezExt(const char*) {}

namespace {

std::string Dir;

void freshbase() {
    std::error_code ec;
    std::filesystem::remove_all(BasePath, ec);
    std::filesystem::create_directories(BasePath);
    std::ofstream(BasePath + "tosspath") << "move f/^john/ PRIVATE\ncopy S/urgent/ IMPORTANT -NETMAIL\n"
                                            "move T#a/b# OTHER\ncopy r/x{2,3}/ XX ^F\n";
    std::ofstream(BasePath + "alias") << "Fuzz Alias\n";
    loadtosspath();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A base in memory when there is one: every input creates area files.
    std::string tmpl = access("/dev/shm", W_OK) == 0 ? "/dev/shm/kivfuzz.XXXXXX" : "/tmp/kivfuzz.XXXXXX";
    if (!mkdtemp(tmpl.data())) abort();
    Dir = tmpl;
    BasePath = Dir + "/base/";
    ProgName = "kivsort";
    QUIET = 1;
    Profile.UserName = "Fuzz User";
    AkaRec aka;
    aka.Zone = 2;
    aka.Net = 240;
    aka.Node = 5;
    aka.Point = 1;
    Profile.Akas = {aka};
    freshbase();
    atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static unsigned runs = 0;
    std::string packet;
    if (size > 0 && data[0] % 2 == 0) {
        uint8_t hdr[PktHdrSize] = {};
        putLE16(hdr + 2, 5);     // destination node
        putLE16(hdr + 18, 2);    // type
        putLE16(hdr + 22, 240);  // destination net
        hdr[41] = data[0] & 2 ? 1 : 0;
        putLE16(hdr + 48, 2);
        putLE16(hdr + 52, 1);
        packet.assign(reinterpret_cast<const char*>(hdr), sizeof hdr);
        packet.append(reinterpret_cast<const char*>(data) + 1, size - 1);
    } else {
        packet.assign(reinterpret_cast<const char*>(data), size);
    }
    const int fd = memfd_create("packet", 0);
    if (fd < 0) abort();
    if (!packet.empty() && write(fd, packet.data(), packet.size()) != ssize_t(packet.size())) abort();
    lseek(fd, 0, SEEK_SET);
    PktHeader ph;
    tosspacket(fd, "fuzz.pkt", ph);
    close(fd);
    tossclose();
    if (++runs % 500 == 0) freshbase();
    return 0;
}
