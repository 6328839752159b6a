// kivread's start-up, screen windows, clock, key tables and main loop.
#pragma once

#include <csignal>
#include <ctime>

#include "reader/screen/screen.h"

extern int ende;                          ///< non-zero ends the main loop
extern volatile sig_atomic_t hangup;      ///< the terminal went away (SIGHUP)
extern int force_bw;                      ///< -bw: no colours
extern int WordWrap;                      ///< editor line width, COLS - 8

/// The time the clock shows (the real time; tests may shift it).
time_t clocknow();

int init();
void initscrs();
void initsig();
void sigshowtime(int);
void showtime();
/// Draws the user and aka line (wTop) in the status colours.
void showtopline(bool matching = true);
void redrawScreen();
void reinit();
void cycleAka();
void chooseAka();
void quitKivra();
void FolderShell();
void ListShell();
void FolderListShell(int mode);

/// One key of the main loop; `key` is the byte read.
void dispatchkey(int key);
/// The key after ESC.
void metakey();
/// The main loop until `ende` is set or input ends.
void mainloop();
/// The orderly end: saves the area, LastMsg and the folder table, ends the
/// screen and trims the log.
void endKivra();
/// The end after a failed start-up.
void failKivra();
