// The configuration hook for the compose test binary: unknown lines are ignored.
void spezExt(const char*) {}
