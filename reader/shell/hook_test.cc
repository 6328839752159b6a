// Configuration hook of the test binary: the shell's tests read no colour lines.
void spezExt(const char*) {}
