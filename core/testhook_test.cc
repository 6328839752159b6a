// The core's configuration hook for the core's own test binary: unknown lines are ignored.
void spezExt(const char*) {}
