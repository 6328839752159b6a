#include "core/file.h"

#include <sys/stat.h>
#include <unistd.h>

void setmode(const std::string& path, bool directory) {
    chmod(path.c_str(), directory ? DIRMODE : FILEMODE);
    // Only root or a member of the group may do this; a refusal is fine.
    if (chown(path.c_str(), uid_t(-1), gid_t(GROUPID)) != 0) {
    }
}
