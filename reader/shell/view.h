// The message view: header window, text window, scrolling, paging and the
// steps to the next and previous message.
#pragma once

#include <string>

extern int curLine;     ///< text line shown in the top row of wTxt

// Result of the last search of the open folder (set by the search screen).
extern int MBSFIN;          ///< a search has just finished
extern int MBSFoundMsg;     ///< message of the hit
extern int MBSActualField;  ///< 1 sender, 2 addressee, 3 subject, 4 text
extern int MBSStringPosX;   ///< column of the hit
extern int MBSStringPosY;   ///< text line of the hit
extern std::string MBSFoundString;  ///< the text found

/// True when the open area has a message to show.
bool showsmsgs();

void showmsg();
void loadtxt(unsigned width);
void showhdr();
void showfld();
struct MsgHdrRec;
void showflags(const MsgHdrRec& header);
void showtxt(int step);
void nextmsg();
void prevmsg();
void lastline(const char* text);
void firstline(const char* text);
void showKludges();

// Paging of the text window.
void firstpage();
void lastpage();
void pageback();
void pageon();
void lineback();
void lineon();

/// Cycles ShowAllAddr 0, 1, 2 and redraws the header.
void changeShowAll();
