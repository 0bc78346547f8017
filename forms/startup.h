// Start-up of the program: the application object and its three windows.
#pragma once

// Connects the store's messages to the message box, initialises the
// application object and creates the windows in their order: mainF, zakazF,
// tovarF. The message loop is not started. The application object keeps
// argc and argv, so they must outlive it.
void create_windows(int& argc, char** argv);

// Runs the program as its entry point does: create_windows, then the lock of
// the data directory (the current one) and the finishing of what a crash
// left there, then the message loop, which shows the main window first.
//
// With `--server URI` among the arguments (or, without it, a server named in
// the desk's settings) the shop is the one on that PostgreSQL server
// instead: no lock is taken and no data file is read or written; the desk
// connects and loads the shop before the main window shows. When it cannot
// (no connection, no shop of a known version), the operator is told and the
// program ends with 1, as for a busy directory. `--server` without a server
// is said on standard error and ends it with 2. The shop's server keeps no
// shift record: on a server the shift is the day of the program's clock,
// and no shift file is read or written.
// Returns the exit code: 0, or 1 when another copy of the program has the
// directory open, or its lock file or journal is a link or not a plain file
// (the operator has been told; no data file was touched), also when SIGTERM
// ends the box that says so, and when there is no display (the message, or
// that there is no display, goes to standard error).
int molvaran_main(int argc, char** argv);
