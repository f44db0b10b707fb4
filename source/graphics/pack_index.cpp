// The dump index read into the few fields a reload needs. The JSON tree is
// freed as soon as they are taken from it, and only sheets that can give a
// pack something are kept, so that what an index costs for the session is
// near what it says, however much else it holds. An index that is not what
// the dump writes is told from one of another version by what its reader
// met, so that the start-up can make the dump again.
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graphics/json_reader.h"
#include "graphics/pack_state.h"
#include "platform/platform.h"

namespace {

int num(const json_value* object, const char* key, int fallback) {
    int v = fallback;
    return jint(jget(object, key), &v) ? v : fallback;
}

// The first two elements of an array member; 0, 0 when it has fewer.
void pair(const json_value* object, const char* key, int32_t* a, int32_t* b) {
    *a = *b = 0;
    const json_value* v = jget(object, key);
    if (!v || v->type != JSON_ARRAY || v->count < 2) return;
    jint(v->items[0], a);
    jint(v->items[1], b);
}

const char* text(const json_value* object, const char* key) {
    const json_value* v = jget(object, key);
    return v && v->type == JSON_STRING ? v->text : nullptr;
}

char kind_of(const char* kind) {
    if (kind && !std::strcmp(kind, "sprite")) return 's';
    if (kind && !std::strcmp(kind, "ground")) return 'g';
    if (kind && !std::strcmp(kind, "object")) return 'o';
    return 'c';
}

// The cells with a hash; the others are never cut.
std::vector<pack_cell> cells_of(const json_value* sheet) {
    std::vector<pack_cell> out;
    const json_value* cells = jget(sheet, "cells");
    if (!cells || cells->type != JSON_ARRAY) return out;
    for (int c = 0; c < cells->count; ++c) {
        const json_value* cell = cells->items[c];
        const char* hash = text(cell, "hash");
        if (!hash || !*hash) continue;
        pack_cell pc{};
        std::snprintf(pc.hash, sizeof pc.hash, "%s", hash);
        pc.i = num(cell, "i", 0);
        pair(cell, "crop", &pc.crop_x, &pc.crop_y);
        out.push_back(pc);
    }
    out.shrink_to_fit();
    return out;
}

void add_sheet(const char* name, const json_value* sheet) {
    pack_sheet s{};
    s.cells = cells_of(sheet);
    const char* kind = text(sheet, "kind");
    s.screen = kind && !std::strcmp(kind, "screen");
    const char* idx = text(sheet, "idx");
    // A sheet without a cell to cut gives nothing, unless it is a screen
    // that stands for itself beside the redrawn ones.
    if (s.cells.empty() && !(s.screen && idx && *idx)) return;
    s.name = name;
    s.width = num(sheet, "width", 0);
    s.height = num(sheet, "height", 0);
    pair(sheet, "cell", &s.cell_w, &s.cell_h);
    s.cols = num(sheet, "cols", 1);
    s.margin = num(sheet, "margin", 0);
    s.kind = kind_of(kind);
    if (idx) s.idx = idx;
    pair(sheet, "pos", &s.x, &s.y);
    s.order = num(sheet, "order", 0);
    s.ingame = num(sheet, "ingame", 0);
    s.palette_sum = num(sheet, "palette_sum", 0);
    pack.sheets.push_back(std::move(s));
}

index_verdict unreadable(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
index_verdict unreadable(const char* fmt, ...) {
    char reason[200];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(reason, sizeof reason, fmt, args);
    va_end(args);
    return {INDEX_UNREADABLE, reason};
}

// What is wrong with a parsed index, in the words of its reader; offset is
// where the parse began in the file.
index_verdict judge(const json_value* index, size_t offset) {
    if (index == nullptr) return unreadable("not enough memory to read it");
    size_t at = 0;
    const json_fault fault = jfault(index, &at);
    at += offset;
    switch (fault) {
    case JSON_FAULT_NONE: break;
    case JSON_FAULT_DEPTH: return unreadable("nested more than %d levels deep at byte %zu", JSON_MAX_DEPTH, at);
    case JSON_FAULT_COST:
        return unreadable("at byte %zu, its values would take more than %zu bytes of memory per byte of text", at,
                          JSON_COST_PER_BYTE);
    case JSON_FAULT_MEMORY: return unreadable("not enough memory to read it, at byte %zu", at);
    case JSON_FAULT_CUT: return unreadable("cut short at byte %zu", at);
    case JSON_FAULT_STRAY: return unreadable("not JSON at byte %zu", at);
    }
    if (index->type != JSON_OBJECT) return unreadable("not a JSON object");
    const json_value* format = jget(index, "format");
    const bool usable = format && format->type == JSON_NUMBER && format->number == 2;
    return {usable ? INDEX_USABLE : INDEX_OTHER_VERSION, {}};
}

void keep_sheets(const json_value* index) {
    const json_value* sheets = jget(index, "sheets");
    if (sheets && sheets->type == JSON_OBJECT)
        for (int s = 0; s < sheets->count; ++s)
            if (sheets->keys[s]) {
                pack.sheet_names.append(sheets->keys[s]).push_back('\0');
                add_sheet(sheets->keys[s], sheets->items[s]);
            }
    pack.sheets.shrink_to_fit();
    pack.sheet_names.shrink_to_fit();
}

}  // namespace

index_verdict pack_read_index(const std::string& path, bool keep) {
    if (keep) {
        pack.sheets.clear();
        pack.sheet_names.clear();
    }
    // Looked at before it is opened: a pipe or a huge file is judged
    // without waiting on it or reading it.
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? index_verdict{} : unreadable("%s", std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return unreadable("not a regular file");
    if (static_cast<unsigned long long>(st.st_size) > pack_index_largest)
        return unreadable("%lld bytes, more than the %zu an index may have", static_cast<long long>(st.st_size),
                          pack_index_largest);
    errno = 0;
    char* text = read_file(path.c_str(), nullptr, pack_index_largest);
    if (!text) return unreadable("%s", errno ? std::strerror(errno) : "it could not be read");
    const size_t offset = std::strncmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    const char* cursor = text + offset;
    if (cursor[std::strspn(cursor, " \t\r\n")] == 0) {
        std::free(text);
        return unreadable("empty");
    }
    json_value* index = jparse(&cursor);
    std::free(text);
    const index_verdict verdict = judge(index, offset);
    if (keep && verdict.kind == INDEX_USABLE) keep_sheets(index);
    jfree(index);
    return verdict;
}
