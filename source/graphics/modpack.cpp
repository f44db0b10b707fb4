// Making assets/mod: the dump's pictures read and patched entry by entry,
// each checked against its CRC, and only when all of them match, the dump
// copied and the patched pictures written over their copies.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "graphics/modpack.h"
#include "graphics/grey_palette.h"
#include "graphics/png_codec.h"
#include "platform/platform.h"

namespace {

// Lets owned_pixels release the decoders' pictures with std::free.
struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using owned_pixels = std::unique_ptr<uint8_t, free_deleter>;

// One entry's table record together with its patched pixels, held until every entry has checked
// out.
struct patched_picture {
    modpack_entry entry;
    owned_pixels pixels;
};

constexpr size_t path_max = 1024;

// The dump's picture for the entry, patched; null when it is missing, has
// another size or kind, or the patch breaks a rule or gives another CRC.
owned_pixels patch_picture(const char* assets, const uint8_t* blob, size_t size, modpack_entry* e) {
    char path[path_max];
    // A path that would not fit whole in the buffer is refused rather than cut short.
    if (std::snprintf(path, sizeof path, "%s/original/%s", assets, e->name) >= int(sizeof path))
        return nullptr;
    int width = 0, height = 0;
    owned_pixels pixels;
    // Kind is the bytes per pixel: 1 reads an indexed picture, 4 reads RGBA, and any other kind
    // leaves pixels null, so the entry fails.
    if (e->kind == 1)
        pixels.reset(png_read_indexed(path, &width, &height));
    else if (e->kind == 4)
        pixels.reset(png_read_rgba(path, &width, &height));
    if (!pixels || width != e->width || height != e->height)
        return nullptr;
    if (!modpack_apply(blob, size, e, pixels.get()))
        return nullptr;
    // The CRC covers width × height × kind bytes, so a 16 x 16 RGBA picture is checked over 1024
    // bytes.
    if (png_crc32(pixels.get(), size_t(width) * size_t(height) * size_t(e->kind)) != e->crc)
        return nullptr;
    return pixels;
}

// Writes a patched picture over its copy under mod, with the same name it had under original.
bool write_picture(const char* assets, const patched_picture& p) {
    char path[path_max];
    if (std::snprintf(path, sizeof path, "%s/mod/%s", assets, p.entry.name) >= int(sizeof path))
        return false;
    if (p.entry.kind == 1)
        return png_write_indexed(path, p.pixels.get(), p.entry.width, p.entry.height, GREY.data());
    return png_write(path, p.pixels.get(), p.entry.width, p.entry.height, 4);
}

}  // namespace

int modpack_make_if_missing(const char* assets) { return modpack_make_from(assets, modpack_builtin); }

int modpack_make_from(const char* assets, const modpack_source& blob) {
    char index[path_max], dump[path_max], mod[path_max];
    std::snprintf(index, sizeof index, "%s/original/index.json", assets);
    std::snprintf(dump, sizeof dump, "%s/original", assets);
    std::snprintf(mod, sizeof mod, "%s/mod", assets);
    // The pack is made once: only when the dump index exists and no mod folder does yet.
    if (!file_exists(index) || dir_exists(mod))
        return 0;
    if (!blob.data) {
        host_log("graphics pack mod: this build carries no pack data; the pack is not made");
        return 0;
    }
    // Asking calloc for at least one byte means a zero raw size still yields a buffer.
    owned_pixels raw(static_cast<uint8_t*>(std::calloc(blob.raw_size ? blob.raw_size : 1, 1)));
    if (!raw || !png_inflate(blob.data, blob.size, raw.get(), blob.raw_size))
        return 0;
    const uint8_t* bytes = raw.get();
    const size_t size = blob.raw_size;
    uint32_t count = 0;
    if (!modpack_read_count(bytes, size, &count)) {
        host_log("graphics pack mod: the dump does not match the pack (%s); the pack is not made", "");
        return 0;
    }
    std::vector<patched_picture> pictures;
    // Entries start at byte 4, and each one's end gives where the next begins.
    size_t at = 4;
    for (uint32_t i = 0; i < count; i++) {
        patched_picture p{};
        if (!modpack_read_entry(bytes, size, at, &p.entry)) {
            host_log("graphics pack mod: the dump does not match the pack (%s); the pack is not made", "");
            return 0;
        }
        p.pixels = patch_picture(assets, bytes, size, &p.entry);
        if (!p.pixels) {
            host_log("graphics pack mod: the dump does not match the pack (%s); the pack is not made",
                     p.entry.name);
            return 0;
        }
        at = p.entry.end;
        // All patched pictures stay in memory, so a mismatch on any entry returns before anything
        // is written.
        pictures.push_back(std::move(p));
    }
    // The dump is copied first and the patched pictures written after, since the copy would
    // otherwise overwrite them; writing stops at the first failure.
    bool made = copy_dir(dump, mod);
    for (size_t i = 0; made && i < pictures.size(); i++)
        made = write_picture(assets, pictures[i]);
    host_log("graphics pack mod: %s (%d pictures differ from the dump)", made ? "made from the dump" : "FAILED",
             int(count));
    // 1 only when the copy and every write succeeded.
    return made ? 1 : 0;
}
