// The graphics dump played on the synthetic game data: the worker and its
// status, the files and index.json it leaves, the development runs of a
// few missions, the shots, and the failures it reports.
#include "graphics/dump.h"
#include "graphics/dump_work.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "graphics/json_reader.h"
#include "graphics/png_codec.h"
#include "platform/platform.h"
#include "machine/game_data.h"
#include "support/machine/machine_fixture.h"
#include "support/tables/mission_builder.h"
#include "support/synthetic/synthetic_disk.h"
#include "support/synthetic/synthetic_game_data.h"
#include "support/temp_dir.h"

namespace {

// Sets an environment variable for one test (null unsets it).
struct env_var {
    // The saved value and whether the variable existed at all, so the destructor can put back
    // exactly what was there before.
    std::string name, saved;
    bool had = false;
    env_var(const char* n, const char* value) : name(n) {
        // The comma operator stores the old value and marks it as present in one statement.
        if (const char* old = std::getenv(n)) saved = old, had = true;
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~env_var() {
        if (had)
            setenv(name.c_str(), saved.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

// Progress lines collected by record and stop_on_line; each test clears it before a run so only
// that run's lines are compared.
std::vector<std::string> said;
void record(const char* text) { said.push_back(text); }
// Linear search, so it reports whether a line came anywhere in the run, not where.
bool was_said(const std::string& text) {
    for (const std::string& s : said)
        if (s == text) return true;
    return false;
}

// Each test gets a fresh temporary folder with the synthetic game files in data and the dump going
// to out.
struct DumpDriver : ::testing::Test {
    temp_dir dir;
    std::string data = dir / "original";
    std::string out = dir / "out";
    // All three dump variables start unset, so a value in the outer environment cannot change a
    // run; a test sets one through its own env_var, which restores the unset state when it goes
    // out of scope.
    env_var missions{"BKM_DUMP_MISSIONS", nullptr}, play{"BKM_DUMP_PLAY", nullptr},
        shots{"BKM_DUMP_SHOTS", nullptr};

    // Order matters: the machine is cleared, the synthetic disk image is built, written as
    // data/BKM, and only then loaded by game_data_init. An ASSERT failing here ends the test
    // before its body runs.
    void SetUp() override {
        machine_clear();
        said.clear();
        port_mkdir(data.c_str());
        synth_game_data g = synth_standard();
        ASSERT_TRUE(synth_place_disk_road(g)) << g.error;
        std::vector<u8> bkm = synth_bkm(g);
        ASSERT_FALSE(bkm.empty()) << g.error;
        synth_put_high_scores(bkm);
        ASSERT_TRUE(synth_write(data + "/BKM", bkm));
        ASSERT_EQ(game_data_init(data.c_str()), 1);
    }
    // Releases the loaded game data before clearing the machine, so the next test's SetUp starts
    // from nothing.
    void TearDown() override {
        game_data_release();
        machine_clear();
    }
};

int number(const json_value* v) {
    // Starts at -1, which is what comes back if jint leaves it unset; a missing member therefore
    // never matches a real size.
    int n = -1;
    jint(v, &n);
    return n;
}

// Waits for the worker; 1 when it finished within the time.
int wait_for_dump(int* ok) {
    // Polls every 10 ms for up to 600 seconds of now_s time; on timeout it returns 0 and *ok is
    // left as dump_finished last set it.
    const double until = now_s() + 600;
    while (!dump_finished(ok)) {
        if (now_s() > until) return 0;
        sleep_ms(10);
    }
    return 1;
}

std::string status_text() {
    char status[200];
    dump_status(status, sizeof status);
    return status;
}

// Before any dump the status is empty and nothing has finished. Other tests
// of this program start the worker, so this is seen in a fresh copy of the
// program (a death test re-executed, not forked).
TEST(DumpDriverFresh, BeforeAnyDumpTheStatusIsEmptyAndNothingHasFinished) {
    // The child passes only if dump_finished returns 0, leaves before at 7 and the status is
    // empty; std::_Exit ends it without running destructors or atexit handlers.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int before = 7;
            const bool fresh = dump_finished(&before) == 0 && before == 7 && status_text().empty();
            std::_Exit(fresh ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(DumpDriver, TheWorkerDumpsEverySheetThatTheIndexNames) {
    ASSERT_EQ(dump_begin(data.c_str(), out.c_str()), 1);
    int ok = 0;
    ASSERT_EQ(wait_for_dump(&ok), 1);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(status_text(), "done: " + out);

    // Every check below reads the index the worker wrote, so the run above must have succeeded
    // first.
    const std::string text = slurp(out + "/index.json");
    const char* cursor = text.c_str();
    json_value* root = jparse(&cursor);
    EXPECT_EQ(number(jget(root, "format")), 2);
    const json_value* sheets = jget(root, "sheets");
    ASSERT_NE(sheets, nullptr);
    std::vector<std::string> names;
    // Each key of sheets names an RGBA picture out/<name>.png whose size must match the index's
    // width and height; a sheet with an idx member also has an indexed picture at that path.
    for (int i = 0; i < sheets->count; ++i) {
        const std::string name = sheets->keys[i];
        names.push_back(name);
        SCOPED_TRACE(name);
        int w = 0, h = 0;
        u8* png = png_read_rgba((out + "/" + name + ".png").c_str(), &w, &h);
        EXPECT_NE(png, nullptr);
        std::free(png);
        EXPECT_EQ(w, number(jget(sheets->items[i], "width")));
        EXPECT_EQ(h, number(jget(sheets->items[i], "height")));
        if (const json_value* idx = jget(sheets->items[i], "idx")) {
            u8* indices = png_read_indexed((out + "/" + idx->text).c_str(), &w, &h);
            EXPECT_NE(indices, nullptr);
            std::free(indices);
        }
    }
    // Every mission's four sections as level pictures: all four play the
    // one map of the mission's set (42 rows in the first, 20 in the second,
    // which the odd-numbered missions load).
    const json_value* levels = jget(root, "reference_levels");
    ASSERT_NE(levels, nullptr);
    std::vector<std::string> level_names;
    for (int i = 0; i < levels->count; ++i) level_names.push_back(levels->items[i]->text);
    // 12 missions of 4 sections each, in mission order: 48 names such as
    // levels/mission01_section1.
    std::vector<std::string> expected_levels;
    for (int m = 1; m <= 12; ++m)
        for (int s = 1; s <= 4; ++s) {
            char name[40];
            std::snprintf(name, sizeof name, "levels/mission%02d_section%d", m, s);
            expected_levels.push_back(name);
        }
    EXPECT_EQ(level_names, expected_levels);
    for (const std::string& name : level_names) {
        int w = 0, h = 0;
        u8* png = png_read_rgba((out + "/" + name + ".png").c_str(), &w, &h);
        ASSERT_NE(png, nullptr) << name;
        std::free(png);
        EXPECT_EQ(w, 192) << name;
        // "levels/mission" is 14 characters, so atoi reads the two-digit mission number and stops
        // at the underscore: "levels/mission05_section1" gives 5.
        const int mission = std::atoi(name.c_str() + 14);
        // Map rows plus 8 lead-in rows, 32 pixels each: mission 5 gives (42 + 8) * 32 = 1600,
        // mission 6 gives (20 + 8) * 32 = 896.
        EXPECT_EQ(h, ((mission % 2 ? 42 : 20) + 8) * 32) << name;
    }
    // The second set's map stands once on ground block 7: its missions'
    // ground sheet holds blocks 0-7, the other the six blocks.
    for (const auto& [sheet, set_missions, cells] :
         {std::tuple{"tiles/ground_1", std::vector<int>{1, 3, 5, 7, 9, 11}, 6},
          std::tuple{"tiles/ground_2", std::vector<int>{2, 4, 6, 8, 10, 12}, 8}}) {
        SCOPED_TRACE(sheet);
        // The ground sheet must list the missions of its set, odd or even, and hold 6 or 8 cells.
        const json_value* g = jget(sheets, sheet);
        ASSERT_NE(g, nullptr);
        const json_value* members = jget(g, "missions");
        ASSERT_NE(members, nullptr);
        std::vector<int> listed;
        for (int i = 0; i < members->count; ++i) listed.push_back(number(members->items[i]));
        EXPECT_EQ(listed, set_missions);
        const json_value* listed_cells = jget(g, "cells");
        ASSERT_NE(listed_cells, nullptr);
        EXPECT_EQ(listed_cells->count, cells);
    }
    jfree(root);
    // The sheet name list has at least 14 entries, with the player sprites first.
    ASSERT_GE(names.size(), 14u);
    EXPECT_EQ(names[0], "sprites/player");
    EXPECT_TRUE(std::find(names.begin(), names.end(), "sprites/bullets") != names.end());
    EXPECT_TRUE(std::find(names.begin(), names.end(), "tiles/ground_1") != names.end());
    EXPECT_TRUE(file_exists((out + "/reference/font_8x8.png").c_str()));
    EXPECT_TRUE(file_exists((out + "/README.txt").c_str()));

    // A second dump reuses the worker's lock; one whose index cannot be
    // written fails.
    spit(dir / "file", "not a folder");
    // The output path lies under a regular file, so no folder can be made there and writing the
    // index fails.
    const std::string bad = dir / "file/out";
    // The machine is cleared before the second dump, as it is before every dump in these tests.
    machine_clear();
    ASSERT_EQ(dump_begin(data.c_str(), bad.c_str()), 1);
    ASSERT_EQ(wait_for_dump(&ok), 1);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(status_text(), "FAILED writing index.json");
}

// A stop asked at any stage ends the dump at once, failed: nothing more is
// played or written, and there is no index.json, so the next start dumps
// again. A dump begun after a stop runs whole.
std::atomic<bool> stop_flag{false};
std::string stop_at;
// The line is recorded before the flag is raised, so the stop line is the last one said before
// "stopped".
void stop_on_line(const char* text) {
    said.push_back(text);
    if (text == stop_at) stop_flag.store(true);
}

TEST_F(DumpDriver, AStopEndsTheDumpWhereItStandsWithoutAnIndex) {
    // One case per stage, from the intro to partway through writing the sheets.
    for (const char* line : {"intro", "map and shop", "mission 1 of 12", "mission 2 of 12", "mission 12 of 12",
                             "writing the sheets", "sprites/bullets"}) {
        SCOPED_TRACE(line);
        said.clear();
        stop_flag.store(false);
        stop_at = line;
        machine_clear();
        // With the stop flag given, a stopped dump returns 0.
        EXPECT_EQ(dump_original(data.c_str(), out.c_str(), stop_on_line, &stop_flag), 0);
        ASSERT_GE(said.size(), 2u);
        // Only "stopped" may follow the line that raised the flag.
        EXPECT_EQ(said[said.size() - 2], line) << "something was said after the stop";
        EXPECT_EQ(said.back(), "stopped");
        EXPECT_FALSE(file_exists((out + "/index.json").c_str()));
    }
}

TEST_F(DumpDriver, TheWorkerStopsWhenAskedAndTheNextDumpRunsWhole) {
    ASSERT_EQ(dump_begin(data.c_str(), out.c_str()), 1);
    // The stop is asked straight after the start, while the worker is still running.
    dump_stop();
    // Seeded with 7 so the check below proves the worker wrote 0.
    int ok = 7;
    ASSERT_EQ(wait_for_dump(&ok), 1);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(status_text(), "stopped");
    EXPECT_FALSE(file_exists((out + "/index.json").c_str()));

    machine_clear();
    // The same out folder is used again: with no index.json left by the stopped run, this start
    // dumps in full.
    ASSERT_EQ(dump_begin(data.c_str(), out.c_str()), 1);
    ASSERT_EQ(wait_for_dump(&ok), 1);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(status_text(), "done: " + out);
    EXPECT_TRUE(file_exists((out + "/index.json").c_str()));
}

TEST_F(DumpDriver, DevelopmentRunsOfFewMissionsWriteNoSheets) {
    const struct {
        const char* count;
        const char* last_mission;  // the last progress line of a mission, or none
        const char* not_reached;
    } cases[] = {{"0", nullptr, "mission 1 of 12"}, {"3", "mission 3 of 12", "mission 4 of 12"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        env_var count("BKM_DUMP_MISSIONS", c.count);
        said.clear();
        machine_clear();
        // A partial run still returns 1, but it ends on the development line and writes neither
        // the index nor the sprites folder.
        EXPECT_EQ(dump_original(data.c_str(), out.c_str(), record), 1);
        ASSERT_FALSE(said.empty());
        EXPECT_EQ(said.front(), "intro");
        EXPECT_TRUE(was_said("map and shop"));
        EXPECT_EQ(said.back(), "partial run (development)");
        if (c.last_mission) { EXPECT_TRUE(was_said(c.last_mission)); }
        EXPECT_FALSE(was_said(c.not_reached));
        EXPECT_FALSE(was_said("writing the sheets"));
        EXPECT_FALSE(file_exists((out + "/index.json").c_str()));
        EXPECT_FALSE(dir_exists((out + "/sprites").c_str()));
    }
}

TEST_F(DumpDriver, ShotsShowEachMissionRunInTheShotsFolder) {
    env_var count("BKM_DUMP_MISSIONS", "2");
    // Shots go to their own folder, which is made before the run.
    env_var folder("BKM_DUMP_SHOTS", (dir / "shots").c_str());
    port_mkdir((dir / "shots").c_str());
    EXPECT_EQ(dump_original(data.c_str(), out.c_str(), record), 1);
    // Nine shots in name order, from the title to the mission.
    for (const char* name : {"a_title", "b_players", "c_map", "d_cursor", "e_shop", "f_exit", "g_after1", "h_after2",
                             "i_mission"}) {
        int w = 0, h = 0;
        u8* png = png_read_rgba((dir / "shots/" + std::string(name) + ".png").c_str(), &w, &h);
        ASSERT_NE(png, nullptr) << name;
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 200);
        // Every pixel must be fully opaque; ASSERT stops at the first one that is not.
        for (int p = 0; p < w * h; ++p) ASSERT_EQ(png[p * 4 + 3], 255) << name;
        std::free(png);
    }
}

TEST_F(DumpDriver, WithoutTheGameDataNothingIsDumped) {
    game_data_release();
    // With the game data released and an empty folder given, the run says one line and returns 0
    // before making out.
    EXPECT_EQ(dump_original((dir / "empty").c_str(), out.c_str(), record), 0);
    EXPECT_EQ(said, (std::vector<std::string>{"the original game files cannot be read"}));
    EXPECT_FALSE(dir_exists(out.c_str()));
}

TEST(DumpLevels, EachSectionWithAMapBecomesAPictureAndTheHighestGroundBlockIsKept) {
    machine_clear();
    temp_dir dir;
    mission_builder m;
    m.unchecked = true;  // ground block 9 lies in the stamps, as a map may have it
    // By the checks below, the first map gives section 1 a picture one row high and the second map
    // gives section 3 one two rows high; sections 2 and 4 get no file.
    ASSERT_TRUE(m.map({{{0}, {9}, {2}}}));
    ASSERT_TRUE(m.map_bytes({0xFF}));
    ASSERT_TRUE(m.map({{{3}, {4}, {5}}, {{1}, {2}, {3}}}));
    ASSERT_TRUE(m.map_bytes({1, 2, 0xFF}));  // no complete row
    m.put_in_ram();
    u8 words[32];
    for (int i = 0; i < 16; ++i) words[2 * i] = static_cast<u8>(i), words[2 * i + 1] = static_cast<u8>(0x11 * i);  // 16 greys
    u8 rgb[48];
    // The 16 palette words become 48 RGB bytes, used for the expected colours below.
    pal_cols(words, 16, rgb);

    dump_work w;
    w.out_root = dir / "out";
    // Mission index 4 is 0-based; files and level names call it mission05.
    dump_mission_levels(w, 4, words);
    EXPECT_EQ(w.used_gmax[4], 9) << "the highest over the sections, not the last";
    // Every other mission's highest ground block stays 0.
    for (int n = 0; n < dump_missions; ++n)
        if (n != 4) { EXPECT_EQ(w.used_gmax[n], 0) << n; }
    // The level list is the quoted names joined by commas, in section order.
    EXPECT_EQ(w.reflevels, "\"levels/mission05_section1\",\"levels/mission05_section3\"");
    EXPECT_FALSE(file_exists((w.out_root + "/levels/mission05_section2.png").c_str()));
    EXPECT_FALSE(file_exists((w.out_root + "/levels/mission05_section4.png").c_str()));

    const struct {
        const char* name;
        int rows;
        u32 first_block, last_block;  // left cells of the first and the last map row
    } pictures[] = {{"mission05_section1", 1, 0, 0}, {"mission05_section3", 2, 3, 1}};
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.name);
        int width = 0, height = 0;
        u8* png = png_read_rgba((w.out_root + "/levels/" + p.name + ".png").c_str(), &width, &height);
        ASSERT_NE(png, nullptr);
        EXPECT_EQ(width, 192);
        // Section 1: (1 + 8) * 32 = 288 pixels high; section 3: (2 + 8) * 32 = 320.
        EXPECT_EQ(height, (p.rows + 8) * 32);
        // The map grows upward from its lead-in rows; every pixel is opaque.
        const auto colour_at = [&](int x, int y) {
            // RGBA rows of width pixels, 4 bytes each.
            const u8* px = png + (size_t(y) * width + x) * 4;
            return std::vector<int>{px[0], px[1], px[2], px[3]};
        };
        const auto expected = [&](u32 index) {
            return std::vector<int>{rgb[3 * index], rgb[3 * index + 1], rgb[3 * index + 2], 255};
        };
        // The top-left pixel belongs to the last map row, because the map is drawn upward;
        // block_pixel takes the block, then y, then x.
        EXPECT_EQ(colour_at(0, 0), expected(block_pixel(p.last_block, 0, 0)));
        // x 5 and y 3 inside the first map row: for section 3, y = 35, which lies in the second
        // 32-pixel band from the top.
        EXPECT_EQ(colour_at(5, (p.rows - 1) * 32 + 3), expected(block_pixel(p.first_block, 3, 5)));
        // The top of the bottom band, in the lead-in rows, shows the first map row's left block.
        EXPECT_EQ(colour_at(0, height - 32), expected(block_pixel(p.first_block, 0, 0)));
        for (int i = 0; i < width * height; ++i) ASSERT_EQ(png[4 * i + 3], 255);
        std::free(png);
    }
    machine_clear();
}

TEST(DumpScript, TheMissionPaletteIsTheZoneInEffectAtLineOneHundred) {
    const struct {
        std::vector<u32> lines;
        int chosen;  // the zone whose colours are taken
    } cases[] = {{{0}, 0},           {{0, 60, 120}, 1}, {{0, 100, 101}, 1}, {{0, 101}, 0},
                 {{120, 150}, 0},    {{0, 60, 60}, 1},  {{0, 99, 100}, 2},  {{30, 10}, 0}};
    // From the cases: zones are walked in order while their lines rise strictly and stay at or
    // below 100, and the last one reached wins. {0,60,60} picks 1 and {30,10} picks 0, while
    // {0,100,101} picks 1 because 100 counts; {120,150} falls back to zone 0.
    for (const auto& c : cases) {
        palette_zone zones[max_palette_zones] = {};
        for (size_t z = 0; z < c.lines.size(); ++z) {
            zones[z].line = c.lines[z];
            // Zone z's bytes are 16 * z + i, so words[0] names the zone: zone 2 gives 32, and its
            // last byte is 63.
            for (int i = 0; i < 32; ++i) zones[z].palette[i] = static_cast<u8>(16 * z + i);
        }
        u8 words[32];
        dump_mission_palette(zones, static_cast<int>(c.lines.size()), words);
        EXPECT_EQ(words[0], 16 * c.chosen) << "case with " << c.lines.size() << " zones, last line " << c.lines.back();
        EXPECT_EQ(words[31], 16 * c.chosen + 31);
    }
    // A frame without zones takes the first zone record.
    palette_zone none[max_palette_zones] = {};
    // Zone 0 is taken even with a zone count of 0.
    none[0].palette[5] = 9;
    u8 words[32];
    dump_mission_palette(none, 0, words);
    EXPECT_EQ(words[5], 9);
}

TEST(DumpScript, ThePlayedMissionGoesForwardSwayingWithFirePulses) {
    // Joystick bits; in the cases, -1 stands for a step with no joystick value (steps 1 and 359).
    constexpr int up = 1, left = 4, right = 8, fire = 128;
    const struct {
        int k, joystick;
    } cases[] = {{0, up | fire},   {1, -1},          {8, up | fire},   {10, up},          {18, up},
                 {20, up | fire},  {58, up},         {60, up | left | fire}, {118, up | left}, {120, up | fire},
                 {180, up | right | fire}, {238, up | right}, {240, up | fire}, {300, up | fire},
                 {359, -1},        {360, up | fire}, {420, up | left | fire}, {6398, up}};
    // From the cases: up is held throughout; fire is pressed at steps 0, 8, 20, 60 and 240 but not
    // at 10 or 18. Left is held over 60 to 118 and again at 420, right over 180 to 238.
    for (const auto& c : cases) EXPECT_EQ(dump_play_joystick(c.k), c.joystick) << "step " << c.k;
}

} // namespace
