// Configuration hook of the test binary, which reads no colour lines.
void spezExt(const char*) {}
