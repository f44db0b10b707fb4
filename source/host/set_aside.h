// A user file the program cannot use is set aside rather than removed or
// written over: renamed to "<file>.unreadable", or "-2" up to "-99" after
// it when that name is taken, so that no file set aside before is lost.
#pragma once

#include <string>

// The new name, or empty with why set (the system's words, or that every
// name is taken).
std::string set_aside_unreadable(const std::string& path, std::string* why);
