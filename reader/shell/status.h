// Status flags of the current message and flags of the open area: deletion,
// the New, Marked and Protected marks, the read-only flag and the charset
// mark. The area's counters (DeletedMsgs, NewMsgs, NewPersonalMsgs,
// MarkedMsgs) count the messages that are not deleted; every change below
// keeps them in step with the status bits.
#pragma once

struct MsgHdrRec;

void deleteMsg();
void toggleMark();
void toggleNew();
void toggleProtect();
void toggleReadOnly();
/// Clears Marked, New and NewPersonal of message `index` (after an export).
void clearmarks(int index);
void changeCharset();

// The single steps the commands and the message list share; each keeps the
// counters of MsgData in step.

/// Sets or clears Deleted; a deleted message leaves the New, NewPersonal and
/// Marked counts (and comes back into them when undeleted).
void setdeleted(MsgHdrRec& hdr, bool on);
/// Sets or clears Marked; MarkedMsgs follows for a message that is not deleted.
void setmarked(MsgHdrRec& hdr, bool on);
/// Sets or clears New, and NewPersonal with it for a personal message.
void setnew(MsgHdrRec& hdr, bool on);
