// A held file (write_file_held) written in two steps, for a writer that
// decides just before the rename whether it still goes in place, and
// rewritten in its place by last words that cannot wait for the disk.
#pragma once

#include <cstddef>
#include <string>

// The content whole and on the disk under a temporary name beside the
// file the path leads to.
struct staged_file {
  int fd = -1;
  std::string tmp, target;
};
// False (logged, nothing left) on failure.
bool stage_file(const char* path, const void* data, size_t len, staged_file* s);
// Its rename over the file, or with `fresh` only where no file is (errno
// EEXIST then, not logged): the handle, as write_file_held's, or -1. The
// staged file is gone either way. The folder is the caller's to sync
// (sync_file_folder), out of whatever lock the rename was under.
int place_staged_file(staged_file* s, bool fresh);
void drop_staged_file(staged_file* s);
void sync_file_folder(const char* path);
// Whether the path leads to the file held by the handle.
bool held_file_is_at(const char* path, int handle);
// The whole content of a held file written again in its place, unsynced:
// the file is whole once the call returns, unless the machine itself goes
// down before its cache reaches the disk.
bool rewrite_held_file(int handle, const void* data, size_t len);
