// The configuration hook for this test binary: unknown lines are ignored.
void spezExt(const char*) {}
