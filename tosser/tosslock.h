// The base lock as kivsort takes it: the lock line is written to a file of its
// own first and then linked to LOCK, so that no other program ever sees a LOCK
// without its line (and takes that for a stale lock).
#pragma once

/// Takes the base lock like LOCKBase, with the same messages and log lines.
/// 0 when the lock is held by this process now, 1 when not.
int tosslock(int verbose);
