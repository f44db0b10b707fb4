/*
 * Keeps the user's folders tidy at start-up and decides whether the graphics dump is needed.
 * sweep_stale_tmp_files fills one sweep record per folder and passes it to sweep_folder, whose
 * listing callback cuts each ".tmp" name back to the file it belongs to, checks that file with the
 * record's own predicate, and then hands the path to remove_if_stale. name_files_kept_aside logs
 * every entry that kept_aside_base_length recognises. dump_needed turns the index check into a
 * dump_need, moving an unreadable index aside first.
 */
#include "host/user_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "graphics/gfxpack.h"
#include "host/drawing_mark.h"
#include "host/kept_scores.h"
#include "host/kept_scores_file.h"
#include "host/set_aside.h"
#include "platform/platform.h"

namespace {

constexpr std::time_t stale_after_s = 60;

// The saves folder's files that are written through temporary files.
bool own_save_file(std::string_view name) {
  // Needs the head, at least one digit, then exactly one of the tails: "crash12_end.bkms" matches,
  // but "slot.bkms" has no digits and "slot3.bkms.bak" has a wrong tail.
  const auto numbered = [&](std::string_view head, std::initializer_list<std::string_view> tails) {
    if (!name.starts_with(head)) return false;
    std::string_view rest = name.substr(head.size());
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits == 0) return false;
    rest.remove_prefix(digits);
    for (std::string_view tail : tails)
      if (rest == tail) return true;
    return false;
  };
  return numbered("slot", {".bkms"}) || numbered("crash", {"_start.bkms", "_inputs.txt", "_end.bkms"});
}

// The user folder's, beside the options file.
bool own_user_file(std::string_view name, std::string_view options_name) {
  // Every name is compared whole; kept_file_own_aside_name adds the aside copies of the kept
  // scores file.
  return name == options_name || name == "shader_checks.txt" || name == "shader_building.txt" ||
         name == drawing_mark_name || name == kept_scores_file || name == kept_scores_aside_file ||
         kept_file_own_aside_name(name, kept_scores_aside_file);
}

// A temporary file is stale when it is a minute old and no writer holds it
// (a program that is still writing it holds it, however slow its disk).
bool remove_if_stale(const std::string& path, std::time_t now) {
  struct stat st;
  // lstat does not follow a link, so a link fails S_ISREG and is kept. With now 1000 and mtime
  // 950, 50 < 60 and the file stays.
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || now - st.st_mtime < stale_after_s) return false;
  // A false answer keeps the file, so nothing is unlinked without that check.
  if (!write_temp_abandoned(path.c_str())) return false;
  if (unlink(path.c_str()) != 0) {
    host_log("Could not remove the stale file %s: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  host_log("Removed %s, left behind by a save that did not finish", path.c_str());
  return true;
}

struct sweep {
  std::string dir;
  // The saves folder's predicate ignores options_name; the user folder's needs it to know the
  // options file's name.
  bool (*own)(std::string_view name, std::string_view options_name);
  std::string_view options_name;
  std::time_t now;
  int removed = 0;
};

// The temporary files of the folder's own files: write_file names them
// "<file>.<pid>-<n>.tmp" ("<file>.tmp" before).
void sweep_folder(sweep* s) {
  // A null save_dir arrives here as an empty string and sweeps nothing.
  if (s->dir.empty()) return;
  port_list_files(
      s->dir.c_str(), ".tmp",
      [](const char* name, void* user) {
        auto* sw = static_cast<sweep*>(user);
        // 0 means the name is not a temporary file's; otherwise it is the length of the name the
        // temporary file stands for.
        const size_t target = write_temp_target_length(name);
        if (target && sw->own(std::string_view(name, target), sw->options_name) &&
            remove_if_stale(sw->dir + "/" + name, sw->now))
          ++sw->removed;
        return 1;
      },
      s);
}

constexpr std::string_view kept_aside_mark = ".from-build-";

// The length of NAME in "NAME.from-build-YYYY-MM-DD-HHMMSS" (and "-N"
// after it); 0 for any other name.
size_t kept_aside_base_length(std::string_view name) {
  const size_t at = name.rfind(kept_aside_mark);
  if (at == std::string_view::npos || at == 0) return 0;
  const std::string_view stamp = name.substr(at + kept_aside_mark.size());
  // "YYYY-MM-DD-HHMMSS": digits with dashes at 4, 7 and 10.
  constexpr size_t stamp_length = 17;
  if (stamp.size() < stamp_length) return 0;
  // Positions 4, 7 and 10 must be dashes and the rest of the first 17 must be digits; position 17,
  // if present, must be a dash; everything after it must be digits. "0000-00-00-000000-3" passes.
  for (size_t i = 0; i < stamp.size(); ++i) {
    const bool dash = i == 4 || i == 7 || i == 10 || i == stamp_length;
    if (i > stamp_length) {
      if (stamp[i] < '0' || stamp[i] > '9') return 0;
    } else if (dash ? stamp[i] != '-' : (stamp[i] < '0' || stamp[i] > '9')) {
      return 0;
    }
  }
  // With exactly 18 characters the stamp ends in a bare dash, which is refused.
  if (stamp.size() == stamp_length + 1) return 0;  // a dash with no number after it
  return at;
}

}  // namespace

int name_files_kept_aside(std::initializer_list<const char*> folders) {
  struct look {
    std::string folder;
    int named = 0;
  };
  int named = 0;
  for (const char* folder : folders) {
    if (!folder || !*folder) continue;
    // One record per folder, so each folder's names are joined to its own path; the counts are
    // added afterwards.
    look l{folder};
    port_list_entries(
        folder, 2, "",
        [](const char* name, void* user) {
          auto* l = static_cast<look*>(user);
          const size_t base = kept_aside_base_length(name);
          if (!base) return 1;
          const std::string kept = l->folder + "/" + name;
          // The first base characters of the kept name are the NAME the program reads.
          const std::string in_use = l->folder + "/" + std::string(name, base);
          host_log("%s was kept aside when an older version's files were moved here, as %s was there already: the "
                   "program reads only %s; to use the other, put it in that one's place",
                   kept.c_str(), in_use.c_str(), in_use.c_str());
          ++l->named;
          return 1;
        },
        &l);
    named += l.named;
  }
  return named;
}

void log_start(const char* version, const char* data_dir) {
  const std::time_t now = std::time(nullptr);
  char when[64] = "at an unknown time";
  struct tm local {};
  // If localtime_r fails, "at an unknown time" is logged instead.
  if (localtime_r(&now, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S %z", &local);
  host_log_file("Brakmoor native %s started %s; game data looked for in %s", version, when, data_dir);
}

int sweep_stale_tmp_files(const char* save_dir, const char* options_path, std::time_t now) {
  sweep saves{save_dir ? save_dir : "", [](std::string_view name, std::string_view) { return own_save_file(name); },
              {}, now};
  sweep_folder(&saves);
  int removed = saves.removed;
  if (options_path && *options_path) {
    const std::string_view options(options_path);
    const size_t slash = options.rfind('/');
    // "opts.cfg" gives "." with name "opts.cfg", "/opts.cfg" gives "/", and "/home/u/opts.cfg"
    // gives "/home/u".
    const std::string folder = slash == std::string_view::npos ? "." : slash == 0 ? "/" : std::string(options.substr(0, slash));
    sweep user{folder, own_user_file, slash == std::string_view::npos ? options : options.substr(slash + 1), now};
    sweep_folder(&user);
    removed += user.removed;
  }
  return removed;
}

dump_need dump_needed(const char* assets) {
  if (!assets || !*assets) return dump_need::none;
  const index_verdict index = gfxpack_check_index(assets);
  // A missing index means dump, and any other kind except unreadable means no dump.
  if (index.kind != INDEX_UNREADABLE) return index.kind == INDEX_MISSING ? dump_need::dump : dump_need::none;
  const std::string path = std::string(assets) + "/original/index.json";
  std::string why;
  const std::string kept = set_aside_unreadable(path, &why);
  // An empty result means setting it aside failed; dumping now would overwrite the unreadable
  // index.
  if (kept.empty()) {
    host_log("%s cannot be read (%s), nor set aside (%s): the graphics are not dumped again", path.c_str(),
             index.reason.c_str(), why.c_str());
    return dump_need::blocked;
  }
  host_log("%s cannot be read (%s): it is kept as %s, and the graphics are dumped again", path.c_str(),
           index.reason.c_str(), kept.c_str());
  return dump_need::dump;
}
