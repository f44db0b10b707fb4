// Graphics packs: finding the packs beside the dump, choosing one, and the
// entry points that reload it.
#include "graphics/gfxpack.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "graphics/level.h"
#include "graphics/level_pack.h"
#include "graphics/pack_state.h"
#include "graphics/present.h"
#include "platform/platform.h"

pack_state pack;

namespace {

// Null gives an empty name, and longer names are cut to pack_name_limit characters, so a wanted
// name and a listed name compare after the same cut.
std::string kept_name(const char* name) { return std::string(name ? name : "").substr(0, pack_name_limit); }

std::string original_path(const char* file) { return pack.assets + "/original/" + file; }

// A folder is a pack when it holds a sheet of the index; the dump itself
// and anything named like it ("original2" too) never is.
bool is_pack(const char* name) {
    // Names starting with a dot are skipped as well, before any file is tested.
    if (name[0] == '.' || std::strncmp(name, "original", 8) == 0) return false;
    const std::string& names = pack.sheet_names;
    // Walks the NUL-separated sheet names of the index; one PNG of any of them is enough to make
    // the folder a pack.
    for (size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
        const char* sheet = names.c_str() + at;
        if (file_exists((pack.assets + "/" + name + "/" + sheet + ".png").c_str())) return true;
    }
    return false;
}

void list_packs() {
    pack.list.clear();
    // Without a usable index no folder is tested, so the list stays empty.
    if (!pack.indexed) return;
    port_list_dirs(
        pack.assets.c_str(),
        [](const char* name, void*) {
            // Returning 1 keeps the walk going. Past pack_list_limit, further folders are skipped,
            // so which packs are kept follows directory order, while the sort below makes the
            // shown order alphabetical.
            if (pack.list.size() < pack_list_limit && is_pack(name)) pack.list.push_back(kept_name(name));
            return 1;
        },
        nullptr);
    std::sort(pack.list.begin(), pack.list.end());
}

// rescan_locked needs the pack lock held, since level builders make tile lookups from their own
// threads.
void reload_locked() {
    pack_lock();
    rescan_locked();
    pack_unlock();
}

// Returns to the no-index state: sheet data is cleared and shrunk to give back its memory,
// "original" becomes current, and a reload runs on that empty state.
void forget_index() {
    pack.indexed = false;
    pack.sheets.clear();
    pack.sheets.shrink_to_fit();
    pack.sheet_names.clear();
    pack.sheet_names.shrink_to_fit();
    pack.list.clear();
    pack.current = "original";
    reload_locked();
}

bool listed(const std::string& name) { return std::find(pack.list.begin(), pack.list.end(), name) != pack.list.end(); }

}  // namespace

int gfxpack_init(const char* assets, int scale, const char* wanted) {
    pack.assets = std::string(assets ? assets : "").substr(0, 599);
    pack.scale = scale;
    forget_index();
    // This test comes after forget_index, so turning assets off still drops any earlier pack.
    const char* off = std::getenv("BKM_ASSETS");
    if (off && off[0] == '0') return 0;
    const index_verdict index = pack_read_index(original_path("index.json"), true);
    pack.indexed = index.kind == INDEX_USABLE;
    if (index.kind == INDEX_OTHER_VERSION)
        host_log("assets/original/index.json is from another version of the program: ignored (the new dump is needed)");
    if (index.kind == INDEX_UNREADABLE)
        host_log("assets/original/index.json cannot be read (%s): ignored (move it out of its folder, and the next "
                 "start makes the dump again)",
                 index.reason.c_str());
    if (!pack.indexed) return 0;
    list_packs();
    // The fallback is the alphabetically first pack, or "original" when none is listed; folders
    // "b" and "a" give "a".
    const std::string first = pack.list.empty() ? "original" : pack.list.front();
    std::string name = kept_name(wanted);
    // An empty wanted name takes the fallback, "original" is always accepted, and an unlisted name
    // is logged and replaced.
    if (name.empty()) {
        name = first;
    } else if (name != "original" && !listed(name)) {
        host_log("Graphics pack \"%s\" not found in %s (using %s)", name.c_str(), pack.assets.c_str(),
                 pack.list.empty() ? "the original" : first.c_str());
        name = first;
    }
    pack.current = name;
    reload_locked();
    // Logged after the reload, so the count is that of the pack just loaded.
    if (pack.current != "original")
        host_log("Graphics pack: %s (%d replaced elements)", pack.current.c_str(), gfxpack_replaced());
    return 1;
}

index_verdict gfxpack_check_index(const char* assets) {
    return pack_read_index(std::string(assets ? assets : "") + "/original/index.json", false);
}

void gfxpack_attach() {
    // Only indexed decides the hooks, so this is meaningful after gfxpack_init; without an index
    // every hook is null.
    const bool usable = pack.indexed;
    pack_sprite_cb = usable ? cb_sprite : nullptr;
    pack_hud_cb = usable ? cb_hud : nullptr;
    pack_texture_cb = usable ? cb_texture : nullptr;
    present_static_cb = usable ? present_static_hook : nullptr;
    pack_level_cb = usable ? cb_level : nullptr;
    level_pack = usable ? level_pack_ops{gfxpack_has_tiles, gfxpack_ground_rgba, gfxpack_object_rgba, gfxpack_builders}
                        : level_pack_ops{};
}

const char* gfxpack_name() { return pack.current.c_str(); }
int gfxpack_replaced() { return static_cast<int>(pack.reps.size()); }
int gfxpack_list_count() { return static_cast<int>(pack.list.size()); }

const char* gfxpack_list_name(int i) {
    // An index out of range gives an empty name.
    if (i < 0 || i >= gfxpack_list_count()) return "";
    return pack.list[static_cast<size_t>(i)].c_str();
}

void gfxpack_select(const char* name) {
    // The name is not checked against the list here.
    pack.current = kept_name(name);
    reload_locked();
}

void gfxpack_reload() {
    // Folders are listed again first, so packs added or removed since are seen.
    list_packs();
    reload_locked();
}

int gfxpack_has_tiles() { return pack.has_tiles; }
int gfxpack_has_layers() { return pack.layers.empty() ? 0 : 1; }
