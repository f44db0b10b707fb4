// The settings layer: overrides, options.json in and out, and the settings
// derived from several (refresh, game rate, lead, audio target).
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "graphics/gfxpack.h"
#include "graphics/present.h"
#include "host/options.h"
#include "platform/platform.h"
#include "host/settings.h"
#include "machine/game_data.h"
#include "sound/music_entries.h"
#include "sound/music_pack.h"
#include "support/size_limited_child.h"
#include "support/temp_dir.h"

namespace {

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("BKM_USER_DIR");
    saved_user = old ? old : "";
    setenv("BKM_USER_DIR", dir.path.c_str(), 1);
    for (const char* v : cleared) unsetenv(v);
    set_paths();
    lead_with_interp = 3.6;
    lead_without_interp = 0.5;
  }
  void TearDown() override {
    for (const char* v : cleared) unsetenv(v);
    setenv("BKM_USER_DIR", saved_user.c_str(), 1);
    cfg_clear();
    for (int32_t& f : pflags) f = 1;
  }
  void options(const std::string& json) { spit(dir / "options.json", json); }
  void load(const start_overrides& o = {}) { load_options(o); }
  start_overrides args(std::vector<const char*> argv) {
    argv.insert(argv.begin(), "brakmoor");
    start_overrides o;
    read_overrides(static_cast<int>(argv.size()), const_cast<char**>(argv.data()), &o);
    return o;
  }

  static constexpr const char* cleared[] = {"BKM_TEST", "BKM_LEAD", "BKM_VOL", "BKM_FIX", "BKM_SONIDO",
                                            "BKM_GRAFICO", "BKM_NOINTERP", "BKM_NOSFIX", "BKM_SPEEDMATCH",
                                            "BKM_FASTIN", "BKM_ASSETS_DIR", "BKM_ORIGINAL_DIR"};
  temp_dir dir;
  std::string saved_user;
};

TEST(Refresh, RatesAndScales) {
  struct row {
    int refresh, hz, scale;
  };
  for (const row& r : {row{30, 50, 3}, row{49, 50, 3}, row{50, 50, 3}, row{60, 60, 3}, row{75, 75, 3},
                       row{76, 76, 2}, row{144, 144, 2}, row{165, 165, 2}, row{240, 165, 2}}) {
    int hz = 0, scale = 0;
    refresh_to_rate(r.refresh, &hz, &scale);
    EXPECT_EQ(hz, r.hz) << r.refresh;
    EXPECT_EQ(scale, r.scale) << r.refresh;
  }
}

TEST_F(Settings, GameRateFollowsTheDisplayOnlyWithoutInterpolationAndWithSpeedMatch) {
  struct row {
    int hz;
    double rate;
  };
  pflags[PF_INTERPOLATION] = 0;
  match_refresh = 1;
  for (const row& r : {row{60, 60}, row{75, 37.5}, row{100, 50}, row{120, 60}, row{144, 48}, row{165, 55},
                       row{50, 50}}) {
    monitor_hz = r.hz;
    EXPECT_DOUBLE_EQ(game_rate(), r.rate) << r.hz;
  }
  match_refresh = 0;
  EXPECT_EQ(game_rate(), 50);
  match_refresh = 1;
  pflags[PF_INTERPOLATION] = 1;
  EXPECT_EQ(game_rate(), 50);
  monitor_hz = 60;
}

TEST_F(Settings, TheCommandLineAndTheEnvironment) {
  EXPECT_EQ(args({"--no-fix"}).fix, 0);
  EXPECT_EQ(args({"--original", "--fix"}).fix, 1);
  EXPECT_EQ(args({"--mute"}).sound_off, 1);
  EXPECT_EQ(args({"--no-sound"}).sound_off, 1);
  EXPECT_EQ(args({"--volume"}).volume_given, 0) << "as the last argument it is ignored";
  EXPECT_EQ(args({"--volume", "0.25"}).volume, 0.25);
  EXPECT_EQ(args({"--volume", "7"}).volume, 1) << "clamped";
  EXPECT_EQ(args({"--volume", "nan"}).volume_given, 0);
  EXPECT_STREQ(args({"--pack", "neon"}).pack, "neon");
  EXPECT_STREQ(args({"--pack"}).pack, "");
  setenv("BKM_FIX", "1", 1);
  EXPECT_EQ(args({"--no-fix"}).fix, 0) << "only a value starting with 0 changes the fix";
  setenv("BKM_FIX", "0", 1);
  EXPECT_EQ(args({"--fix"}).fix, 0);
  setenv("BKM_SONIDO", "0", 1);
  EXPECT_EQ(args({}).sound_off, 1);
  setenv("BKM_VOL", "-3", 1);
  EXPECT_EQ(args({"--volume", "0.5"}).volume, 0);
  setenv("BKM_VOL", "inf", 1);
  EXPECT_EQ(args({"--volume", "0.5"}).volume, 0.5) << "a non-finite value is refused";
  setenv("BKM_GRAFICO", "dusk", 1);
  EXPECT_STREQ(args({"--pack", "neon"}).pack, "dusk");
}

TEST_F(Settings, EnvDReadsFiniteNumbersOnly) {
  setenv("BKM_LEAD", "2.5", 1);
  EXPECT_EQ(env_d("BKM_LEAD", 9), 2.5);
  for (const char* bad : {"nan", "inf", "-inf", "x", ""}) {
    setenv("BKM_LEAD", bad, 1);
    EXPECT_EQ(env_d("BKM_LEAD", 9), 9) << bad;
  }
  unsetenv("BKM_LEAD");
  EXPECT_EQ(env_d("BKM_LEAD", 9), 9);
}

TEST_F(Settings, OptionsAreReadFromTheFirstFileThatExists) {
  spit(dir / "opciones.json", R"({"version": 3, "stereo_pan": true})");
  load();
  EXPECT_EQ(fx_pan, 1);
  options(R"({"version": 3, "stereo_pan": false})");
  load();
  EXPECT_EQ(fx_pan, 0);
}

// What is left out is said once, in one line naming the keys.
TEST_F(Settings, VersionOneLosesItsVideoChoicesOnly) {
  port_log_close();  // error.log in this test's folder
  auto log_lines = [&] {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(slurp(dir / "error.log"));
    while (std::getline(in, line))
      if (line.starts_with("Options file ")) lines.push_back(line);
    return lines;
  };
  options(R"({"preset": "None", "aspect": 2, "filter": 0, "external": "x", "fullscreen": false,
              "stereo_pan": true})");
  load();
  for (const char* key : {"preset", "aspect", "filter", "external", "fullscreen"}) EXPECT_FALSE(cfg_has(key)) << key;
  EXPECT_EQ(fx_pan, 1);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"Options file " + (dir / "options.json") +
                                                  " is older than version 2; left out: preset, external, filter, "
                                                  "aspect, fullscreen"});
  options(R"({"version": 2, "preset": "None"})");
  load();
  EXPECT_TRUE(cfg_has("preset"));
  // Nothing left out, nothing said.
  options(R"({"stereo_pan": true})");
  load();
  EXPECT_EQ(log_lines().size(), 1u);
  port_log_close();
}

// A file that holds only its version: every setting it leaves out takes
// its default, whatever the run before left in force.
TEST_F(Settings, MembersLeftOutTakeTheirDefaults) {
  options(R"({"version": 3})");
  sound_on = mp3_on = show_startup = 0;
  multichannel_fx = fx_pan = match_refresh = low_latency_audio = 1;
  script_fix = 0;
  fast_input = 1;
  master_volume = audio_trim_ms = 0.5;
  lead_without_interp = 2;
  for (double& v : part_volume) v = 0.5;
  for (int32_t& f : pflags) f = 0;
  load();
  EXPECT_EQ(sound_on, 1);
  EXPECT_EQ(mp3_on, 1);
  EXPECT_EQ(show_startup, 1);
  EXPECT_EQ(multichannel_fx, 0);
  EXPECT_EQ(fx_pan, 0);
  EXPECT_EQ(match_refresh, 0);
  EXPECT_EQ(low_latency_audio, 0);
  EXPECT_EQ(script_fix, 1);
  EXPECT_EQ(fast_input, 0);
  EXPECT_EQ(master_volume, 1);
  EXPECT_EQ(audio_trim_ms, 0);
  EXPECT_EQ(lead_without_interp, 0.5);
  for (double v : part_volume) EXPECT_EQ(v, 1);
  for (int flag : {PF_SUBPIXEL, PF_SCROLL_FIX, PF_INTERPOLATION, PF_EXTRAPOLATE, PF_FILTER_X, PF_FILTER_Y, PF_RESIDUAL})
    EXPECT_EQ(pflags[flag], 1) << flag;
}

TEST_F(Settings, ValuesAreClamped) {
  options(R"({"version": 3, "latency": 9, "latency_nointerp": -1, "volume_mp3": 1.5, "volume_chip_fx": -2,
              "volume": 4})");
  load();
  EXPECT_EQ(lead_with_interp, 6);
  EXPECT_EQ(lead_without_interp, 0);
  EXPECT_EQ(part_volume[0], 1);
  EXPECT_EQ(part_volume[3], 0);
  EXPECT_EQ(master_volume, 1);
}

TEST_F(Settings, TheLeadFollowsInterpolationAndBkmLead) {
  options(R"({"version": 3, "latency": 4, "latency_nointerp": 1})");
  load();
  EXPECT_EQ(lead, 4);
  setenv("BKM_NOINTERP", "1", 1);
  setenv("BKM_LEAD", "2", 1);
  load();
  EXPECT_EQ(lead, 1) << "without interpolation";
  EXPECT_EQ(lead_with_interp, 2);
  setenv("BKM_LEAD", "99", 1);
  unsetenv("BKM_NOINTERP");
  load();
  EXPECT_EQ(lead, 6) << "clamped";
}

TEST_F(Settings, OneOffOverridesAreNeverSaved) {
  options(R"({"version": 3, "sound": true, "volume": 0.5, "enemy_script_fix": true, "latency": 4,
              "frame_interpolation": true, "fast_input": false, "game_speed_match": false})");
  setenv("BKM_LEAD", "2", 1);
  setenv("BKM_NOINTERP", "1", 1);
  setenv("BKM_FASTIN", "1", 1);
  setenv("BKM_SPEEDMATCH", "1", 1);
  load(args({"--mute", "--volume", "0.1", "--no-fix"}));
  EXPECT_EQ(sound_on, 0);
  EXPECT_EQ(master_volume, 0.1);
  EXPECT_EQ(script_fix, 0);
  EXPECT_EQ(fast_input, 1);
  EXPECT_EQ(match_refresh, 1);
  ASSERT_EQ(save_options(), 1);
  ASSERT_EQ(cfg_load((dir / "options.json").c_str()), 1);
  EXPECT_EQ(cfg_bool("sound", 0), 1);
  EXPECT_EQ(cfg_num("volume", 0), 0.5);
  EXPECT_EQ(cfg_bool("enemy_script_fix", 0), 1);
  EXPECT_EQ(cfg_num("latency", 0), 4);
  EXPECT_EQ(cfg_bool("frame_interpolation", 0), 1);
  EXPECT_EQ(cfg_bool("fast_input", 1), 0);
  EXPECT_EQ(cfg_bool("game_speed_match", 1), 0);
  EXPECT_EQ(cfg_num("version", 0), 3);
  // BKM_FASTIN=0 switches off what the file has on, for this run only.
  options(R"({"version": 3, "fast_input": true})");
  setenv("BKM_FASTIN", "0", 1);
  load();
  EXPECT_EQ(fast_input, 0);
  ASSERT_EQ(save_options(), 1);
  ASSERT_EQ(cfg_load((dir / "options.json").c_str()), 1);
  EXPECT_EQ(cfg_bool("fast_input", 0), 1);
}

// A start without an audio device must not switch the sound off for good:
// without a device the menu has no sound tab to switch it on again.
TEST_F(Settings, AStartWithoutAnAudioDeviceKeepsTheStoredSoundChoice) {
  struct row {
    const char* sound;  // the stored member, if any
    bool saved;
  };
  for (const row& r : {row{R"(, "sound": true)", true}, row{R"(, "sound": false)", false}, row{"", true}}) {
    options(std::string(R"({"version": 3)") + r.sound + "}");
    load();
    sound_unavailable();
    EXPECT_EQ(sound_on, 0);
    ASSERT_EQ(save_options(), 1);
    ASSERT_EQ(cfg_load((dir / "options.json").c_str()), 1);
    EXPECT_EQ(cfg_bool("sound", !r.saved), r.saved) << r.sound;
  }
  options(R"({"version": 3, "sound": true})");
  load(args({"--mute"}));
  sound_unavailable();
  ASSERT_EQ(save_options(), 1);
  ASSERT_EQ(cfg_load((dir / "options.json").c_str()), 1);
  EXPECT_EQ(cfg_bool("sound", 0), 1) << "with --mute as well";
}

// The four part volumes each under their own key; the scroll fix switched
// off for one run (BKM_NOSFIX) stays on in the file, while the switches
// beside it are saved as they are.
TEST_F(Settings, PartVolumesAndSwitchesGoOutAndComeBack) {
  options(R"({"version": 3, "scroll_fix": true, "extrapolate": true})");
  setenv("BKM_NOSFIX", "1", 1);
  load();
  EXPECT_EQ(pflags[PF_SCROLL_FIX], 0);
  const double volumes[4] = {0.1, 0.2, 0.3, 0.4};
  for (int i = 0; i < 4; ++i) part_volume[i] = volumes[i];
  pflags[PF_EXTRAPOLATE] = 0;
  ASSERT_EQ(save_options(), 1);
  unsetenv("BKM_NOSFIX");
  load();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(part_volume[i], volumes[i]) << i;
  EXPECT_EQ(pflags[PF_SCROLL_FIX], 1);
  EXPECT_EQ(pflags[PF_EXTRAPOLATE], 0);
}

// A save that cannot be made says so (the menu tells the player), and the
// file stays as it was.
TEST_F(Settings, AFailedSaveIsReported) {
  options(R"({"version": 3, "stereo_pan": true})");
  load();
  fx_pan = 0;
  // Saved by a child of this program that may not write a byte (a full
  // disk).
  EXPECT_EQ(in_size_limited_child(0, [] { return save_options(); }), 0);
  EXPECT_EQ(slurp(dir / "options.json"), R"({"version": 3, "stereo_pan": true})");
}

TEST_F(Settings, AChangeMadeAfterAnOverrideIsSaved) {
  options(R"({"version": 3, "volume": 0.5})");
  load(args({"--volume", "0.1"}));
  master_volume = 0.8;  // the user moved the slider
  ASSERT_EQ(save_options(), 1);
  ASSERT_EQ(cfg_load((dir / "options.json").c_str()), 1);
  EXPECT_EQ(cfg_num("volume", 0), 0.8);
}

TEST_F(Settings, TheGraphicsPackIsWrittenOnlyOnceTheUserChoseOne) {
  options(R"({"version": 3, "graphics_pack": "old"})");
  load();
  for (int chosen : {0, 1}) {
    gfx_pack_chosen = chosen;
    ASSERT_EQ(save_options(), 1);
    ASSERT_EQ(cfg_load((dir / "options.json").c_str()), 1);
    EXPECT_STREQ(cfg_str("graphics_pack", ""), chosen ? gfxpack_name() : "old");
  }
  EXPECT_STREQ(gfxpack_name(), "original");
  gfx_pack_chosen = 0;
}

TEST_F(Settings, NothingIsSavedInTestMode) {
  options(R"({"version": 3, "stereo_pan": true})");
  load();
  fx_pan = 0;
  setenv("BKM_TEST", "1", 1);
  EXPECT_EQ(save_options(), 1) << "nothing to do is no failure";
  EXPECT_EQ(slurp(dir / "options.json"), R"({"version": 3, "stereo_pan": true})");
}

// What the end watch saves when the main thread is stuck: the options as
// the main thread last kept them, written from another thread.
TEST_F(Settings, TheSnapshotSavedFromAnotherThreadHoldsTheOptionsAsTheyWereKept) {
  options(R"({"version": 3, "volume": 0.5})");
  load();
  master_volume = 0.3;
  snapshot_options();
  master_volume = 0.9;  // changed after the last snapshot: not among them
  int saved = 0;
  std::thread([&] { saved = save_options_snapshot(); }).join();
  ASSERT_EQ(saved, 1);
  ASSERT_EQ(cfg_load((dir / "options.json").c_str()), 1);
  EXPECT_EQ(cfg_num("volume", 0), 0.3);
  EXPECT_EQ(temp_files_in(dir.path), std::vector<std::string>{});
}

TEST_F(Settings, NoSnapshotIsKeptInTestMode) {
  options(R"({"version": 3, "stereo_pan": true})");
  load();
  snapshot_options();  // one from before, kept outside test mode
  setenv("BKM_TEST", "1", 1);
  fx_pan = 0;
  snapshot_options();
  EXPECT_EQ(save_options_snapshot(), 0);
  EXPECT_EQ(slurp(dir / "options.json"), R"({"version": 3, "stereo_pan": true})");
}

// The main thread keeps snapshots while the end watch's thread saves one:
// the file is always one snapshot whole.
TEST_F(Settings, SnapshotsKeptWhileAnotherThreadSavesOne) {
  options(R"({"version": 3})");
  load();
  master_volume = 0.25;
  snapshot_options();
  std::atomic<bool> done{false};
  std::thread saver([&] {
    for (int i = 0; i < 8; ++i) save_options_snapshot();
    done.store(true);
  });
  for (int i = 0; !done.load(); ++i) {
    master_volume = i % 2 ? 0.25 : 0.75;
    snapshot_options();
  }
  saver.join();
  ASSERT_EQ(cfg_load((dir / "options.json").c_str()), 1);
  const double volume = cfg_num("volume", 0);
  EXPECT_TRUE(volume == 0.25 || volume == 0.75) << volume;
}

TEST_F(Settings, AudioTarget) {
  lead = 3.6;
  low_latency_audio = 0;
  audio_trim_ms = 0;
  EXPECT_DOUBLE_EQ(aud_target_ms(), 4.6 * 20 + 30);
  audio_trim_ms = -500;
  EXPECT_EQ(aud_target_ms(), 30);
  audio_trim_ms = 0;
  low_latency_audio = 1;  // without a device the ordinary target holds
  EXPECT_DOUBLE_EQ(aud_target_ms(), 4.6 * 20 + 30);
  low_latency_audio = 0;
}

TEST_F(Settings, FoldersComeFromTheEnvironment) {
  EXPECT_EQ(std::string(options_path), dir / "options.json");
  EXPECT_EQ(std::string(save_dir), dir / "saves");
  EXPECT_EQ(std::string(shader_marker_path), dir / "shader_building.txt");
  EXPECT_EQ(std::string(shader_checks_path), dir / "shader_checks.txt");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "saves"));
  setenv("BKM_ASSETS_DIR", "", 1);
  set_paths();
  EXPECT_STREQ(assets_root, "") << "no assets folder, not the root";
  setenv("BKM_USER_DIR", "", 1);
  set_paths();
  EXPECT_NE(std::string(options_path), dir / "options.json") << "empty counts as unset";
}

// The missing-data screen names a "BKM" the search passed over as too
// short, with the size the game needs; none after a search without one.
TEST_F(Settings, AShortBkmPassedOverIsReportedWithTheSizeNeeded) {
  std::filesystem::create_directories(dir / "game");
  setenv("BKM_ORIGINAL_DIR", (dir / "game").c_str(), 1);
  set_paths();
  spit(dir / "game/BKM", std::string(1000, 'B'));
  EXPECT_EQ(find_game_dir(), 0);
  EXPECT_EQ(short_bkm_found().size, 1000);
  EXPECT_EQ(short_bkm_found().needed, 392828);
  std::filesystem::remove(dir / "game/BKM");
  EXPECT_EQ(find_game_dir(), 0);
  EXPECT_EQ(short_bkm_found().size, -1);
  game_data_release();
}

// The Amiga music is played from the game-data folder, and the loading
// screen tells the user to put the disk there: the pack list must look
// for it in the same folder, or "@amiga" is never offered.
TEST_F(Settings, TheAmigaDiskIsLookedForInTheGameDataFolder) {
  static std::string asked;
  music_entries = {};
  music_entries.amiga_find = [](const char* folder, char* out, int size) {
    asked = folder;
    std::snprintf(out, static_cast<size_t>(size), "%s/brakmoor.adf", folder);
    return 1;
  };
  setenv("BKM_ORIGINAL_DIR", (dir / "game").c_str(), 1);
  set_paths();
  load();
  EXPECT_EQ(asked, dir / "game");
  EXPECT_GE(pack_find("@amiga"), 0);
  asked.clear();
  scan_music_packs();
  EXPECT_EQ(asked, dir / "game");
  music_entries = {};
}

} // namespace
