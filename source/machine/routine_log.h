// The log as the recompiled routines reach it: the game calls only the
// machine, and the machine passes the line on to the program's log.
#pragma once

// One line of the log, formatted as printf does (cut as the log cuts it).
void routine_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
