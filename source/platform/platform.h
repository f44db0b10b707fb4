// Platform layer: the program's threads, locks, events, files, folders,
// clocks and log, over the operating system.
// Plain functions on opaque heap handles; nothing throws; results are 0/1,
// a count, or null on failure. Every make/free pair accepts null.
#pragma once

#include <atomic>
#include <cstddef>
#include <ctime>
#include <string>

// ---- Threads, locks and auto-reset events --------------------------------

struct port_thread;
struct port_mutex;
struct port_event;

using port_thread_fn = void (*)(void* arg);

// Starts fn(arg) on a new thread. stack_size 0 is the system default; a size
// the system refuses fails the start. With out_handle a joinable thread is
// made and its handle stored there; without one the thread is detached.
// Returns 1, or 0 with nothing left allocated.
int port_thread_start_stack(port_thread_fn fn, void* arg, port_thread** out_handle,
                            size_t stack_size);
int port_thread_start(port_thread_fn fn, void* arg, port_thread** out_handle);
// Waits for the thread and frees the handle.
void port_thread_join(port_thread* handle);
// Lets the thread run on unjoined; its resources go when it ends. Frees the
// handle (null does nothing).
void port_thread_detach(port_thread* handle);

// Ends the process at once with the status, after flushing standard output
// and error: no exit handlers and no static destructors run, as they would
// tear down what a thread still running uses. error.log is flushed line by
// line and loses nothing. A stream that another thread holds (one stuck
// writing to a pipe nobody reads) is left as it is rather than waited for.
[[noreturn]] void port_exit_now(int status);

// A write to a pipe or socket whose reader is gone fails with EPIPE instead
// of ending the process (a lost X display, a closed terminal pipe). Called
// first thing in main, before any thread starts.
void port_ignore_broken_pipes();

port_mutex* port_mutex_new();
void port_mutex_free(port_mutex* m);
void port_mutex_lock(port_mutex* m);
void port_mutex_unlock(port_mutex* m);

// Auto-reset event: a signal sets it and wakes one waiter; every wait clears it.
port_event* port_event_new();
void port_event_free(port_event* e);
void port_event_signal(port_event* e);
// Waits up to ms milliseconds for the event (0 only tests). Returns 1 when it
// was set, 0 when the wait timed out; either way the event is clear after.
int port_event_wait(port_event* e, int ms);
// The deadline of such a wait: now plus ms milliseconds, its nanoseconds
// carried into the seconds.
timespec port_deadline_after(timespec now, int ms);

// Online processors, at least 1.
int port_cpu_count();

// ---- Files and folders -----------------------------------------------------

// Creates a folder (mode 0755); 1 when made or when the folder already exists.
int port_mkdir(const char* path);

// Called for each listed entry name; returning 0 stops the listing.
using port_list_fn = int (*)(const char* name, void* user);

// Lists the folder's entries in the order the system gives, "." and ".."
// skipped. A non-empty suffix must end the name (ASCII case-insensitive).
// mode 0: entries that are not folders; 1: folders only; other: everything.
void port_list_entries(const char* path, int mode, const char* suffix, port_list_fn callback,
                       void* user);
void port_list_files(const char* path, const char* suffix, port_list_fn callback, void* user);
void port_list_dirs(const char* path, port_list_fn callback, void* user);

int file_exists(const char* path);
int dir_exists(const char* path);

// Opens a regular file for reading; a pipe, device or folder of that name
// is refused at once, without waiting on it. The descriptor that results
// blocks on reads as usual; st receives the file's status. -1 on failure.
int open_regular_file(const char* path, struct stat* st);
// The same for a reader that takes at most limit bytes: a larger file is
// refused before anything is read, with a log line. The file's size goes
// to size. -1 on failure.
int open_file_within(const char* path, size_t limit, size_t* size);

// Reads a whole regular file into a new malloc'd buffer with one 0 byte
// after its bytes; the count is stored through out_size when given. A file
// larger than limit bytes (the most its reader accepts) is refused before
// anything is read, with a log line. Null when the file is refused, cannot
// be opened or read, or the memory cannot be had. The caller frees.
char* read_file(const char* path, size_t* out_size, size_t limit);

// Writes the bytes to a temporary file of this writer's own beside the path
// ("<path>.<pid>-<n>.tmp", locked while it is written), puts them on the
// disk, renames the file over the path and puts the rename on the disk too.
// The path holds its old content or the new content whole, also after a
// power cut; two writers at once never share a temporary file, and the
// last rename wins. Returns 1 on success; 0 (logged, the temporary file
// removed, errno saying why) on any failure. The path may be up to 695
// bytes long. A path that is a symbolic link (or a chain of them) is
// written through: the file it leads to is replaced, beside itself, and
// the link stays. Only a regular file is replaced (or a new one made where
// there is none): a folder, a device, a pipe or another special file at
// the path or at the end of its links is left as it is, and the write
// refused (logged; errno EISDIR for a folder, EPERM else).
int write_file(const char* path, const void* data, size_t len);
// Writes all of data to an open file, going on after a signal: false with
// errno set when it cannot (EIO for a write that took nothing).
bool port_write_all(int fd, const void* data, size_t len);
// The same for a file that tells whether its writer still runs: the file
// stays locked until the handle returned is given to file_unlock (or the
// writer ends). -1 on failure.
int write_file_held(const char* path, const void* data, size_t len);
// Removes a file written with write_file_held while it is still the one
// written (another writer may have replaced it since), then unlocks it.
void remove_held_file(const char* path, int handle);
// The same, from a thread that does not own the handle: it stays open.
void unlink_held_file(const char* path, int handle);
// read_file for a file written with write_file_held: null as well when its
// writer still holds it, or when it was replaced or removed while it was
// read.
char* read_file_unheld(const char* path, size_t* out_size, size_t limit);

// For the name of a temporary file that write_file makes (its own form or
// the plain "<name>.tmp" of earlier versions): the length of the name of
// the file it was written for; 0 for any other name.
size_t write_temp_target_length(const char* name);
// Whether a temporary file of write_file was left by a writer that ended:
// 0 while a writer still writes it, or when it is no regular file.
int write_temp_abandoned(const char* path);

// Creates an empty file under the path when no entry has that name (not
// even a link), in one step that no other program can come between: 1
// when made, 0 when the name is taken, -1 (errno set) on another failure.
int create_new_file(const char* path);

// Opens the path for appending, made when missing: only a regular file
// (also through links), never waiting on a pipe. -1 with errno set
// otherwise, and why (may be null) in words: "it is a pipe, not a regular
// file".
int open_append_file(const char* path, std::string* why);

// Opens a lock file, made when missing (not through a link): -1 with errno
// set when it cannot be, or is no regular file.
int open_lock_file(const char* path);

// Takes the lock of a load, change and save of the path: "<path>.lock"
// (beside the file a link at the path leads to), made when missing and
// never removed. Another program that holds it is waited for, up to a time
// only a hung program takes. A link to a folder, a device or a pipe has
// its lock beside itself. Returns the handle for file_unlock, or -1
// (logged) when the lock cannot be had: the caller then leaves the file as
// it is, as another program may be saving it.
int file_lock(const char* path);
// The same, waiting for another program's lock at most `seconds`, or
// until give_up (may be null) is set: -1 then too, without a log line.
// On -1, errno is EWOULDBLOCK when another program held the lock.
int file_lock_within(const char* path, double seconds, const std::atomic<bool>* give_up = nullptr);
// Unlocks what file_lock or write_file_held locked; -1 does nothing.
void file_unlock(int handle);

// The program's own folder, without a trailing '/'; empty when unknown.
const char* app_dir();

// Writes "<dir>/<name>" into out. Returns 1, or 0 with out empty when it
// does not fit.
int path_join(char* out, size_t size, const char* dir, const char* name);

// ---- Time ------------------------------------------------------------------

// Seconds of the monotonic clock (0 when it cannot be read).
double now_s();
// Sleeps ms milliseconds (0 or less returns at once), through signals.
void sleep_ms(double ms);

// ---- Log and alerts ----------------------------------------------------------

// Formats one line (cut to 1,023 characters), writes "[bkm] <line>" to
// standard error and appends the bare line to error.log in the user folder
// (BKM_USER_DIR when set and not empty, else the program's folder).
void host_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The same line to error.log only.
void host_log_file(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The same as host_log for a thread that must log while another may be
// stuck inside the log (writing to a standard error nobody reads): never
// waits for the log's lock; the line goes to error.log through a
// descriptor of its own, and to standard error only when it takes the line
// at once.
void host_log_urgent(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// "[title] message" to standard error, for failures that stop the program.
void port_alert(const char* title, const char* message);
// Sends every log line (host_log, host_log_file, host_log_urgent) to fn,
// called under the log's lock, instead of standard error and error.log;
// null sends them there again. For a process that must leave no file
// behind (the shader check).
void port_log_divert(void (*fn)(const char* line));
// Closes error.log; the next log line opens it again, in the user folder in
// force at that moment (tests point BKM_USER_DIR elsewhere this way).
void port_log_close();
