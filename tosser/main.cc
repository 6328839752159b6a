// kivsort: tosses the mailer's inbound packets into the message base.
#include <csignal>

#include "core/config.h"
#include "core/log.h"
#include "tosser/toss.h"

/// The tosser knows no configuration lines beyond the core's.
void spezExt(const char*) {}

int main(int argc, char** argv) {
    ProgName = "kivsort";
    // A file size limit must show up as a failed write, not kill the toss.
    signal(SIGXFSZ, SIG_IGN);
    return tossrun(argc, argv);
}
