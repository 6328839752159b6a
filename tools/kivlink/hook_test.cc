/// The configuration hook of the linker's test binary.
void spezExt(const char*) {}
