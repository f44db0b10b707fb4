// The emulation thread's pacing, one pass of its loop at a time on a
// simulated clock: the game clock with its lead, the menu clock on the
// wall clock with its tick permits, the switch between them, pause and
// stalls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "host/emu_fixture.h"
#include "machine/input_log.h"
#include "sound/audio_assembly.h"
#include "sound/audio_output.h"

namespace {

class Pacing : public EmuTest {
 protected:
  // Passes of the loop until the simulated clock has advanced by seconds.
  void run_for(double seconds, bool tick_each_pass = false) {
    const double until = sim_now + seconds;
    // Steps take no simulated time: a machine that never waits would hold
    // the clock still.
    for (int guard = 0; sim_now < until; ++guard) {
      ASSERT_LT(guard, 200000) << "the loop never waited";
      if (tick_each_pass) emu_post(EV_TICK, 0, 0);
      ASSERT_EQ(emu_iteration(), 1);
    }
  }
  // Passes until n VBL steps ran (menu clock, a tick before each pass).
  void run_steps_with_ticks(int n) {
    const u32 until = tos.vbl + static_cast<u32>(n);
    for (int guard = 0; tos.vbl < until && guard < 100000; ++guard) {
      emu_post(EV_TICK, 0, 0);
      ASSERT_EQ(emu_iteration(), 1);
    }
  }
};

TEST_F(Pacing, GameClockRunsFiftyVblsASecondWithItsLead) {
  toy_frames = true;
  run_for(0.5);
  const u32 start = tos.vbl;
  run_for(2.0);
  EXPECT_NEAR(static_cast<double>(tos.vbl - start), 100, 1);
  // The machine stays about one lead ahead of the clock.
  EXPECT_NEAR(tos.vbl - emu_clock_at(sim_now), emu.lead, 1.0);
  EXPECT_EQ(emu.menu_clock, 0);
  EXPECT_EQ(emu.stalls, 0);
}

// The presenter places its picture anew at every clock it is sent: a game
// clock that runs steady at its rate sends none.
TEST_F(Pacing, ASteadyGameClockIsNotSentAgain) {
  toy_frames = true;
  run_for(0.5);
  ASSERT_EQ(emu.menu_clock, 0);
  msgq_clear();
  const u32 start = tos.vbl;
  run_for(2.0);
  EXPECT_NEAR(static_cast<double>(tos.vbl - start), 100, 1);
  EXPECT_EQ(count(MSG_CLOCK), 0);
}

// A step that fails where there is no snapshot to go back to (here a fixed
// screen) ends the loop, and with it the thread: the presenter shows the
// error, and no later VBL runs on the broken machine.
TEST_F(Pacing, AFailedStepEndsTheLoop) {
  run_steps_with_ticks(30);
  ASSERT_EQ(emu.menu_clock, 1);
  msgq_clear();
  toy_fail_next = true;
  int result = 1;
  for (int guard = 0; toy_fail_next && guard < 100000; ++guard) {
    emu_post(EV_TICK, 0, 0);
    result = emu_iteration();
  }
  ASSERT_FALSE(toy_fail_next) << "the failing slice ran";
  EXPECT_EQ(result, 0);
  auto errors = take(MSG_ERROR);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(std::string(errors[0]->text).rfind("Emulation error near ", 0), 0u) << errors[0]->text;
  free_all(errors);
}

// An ahead machine waits only until its next step is due (whole
// milliseconds, as the event wait counts them), never the full wait past it.
TEST_F(Pacing, AStepRunsWithinAMillisecondOfItsDueTime) {
  toy_frames = true;
  emu.lead = 3.68;  // due times fall between whole milliseconds
  run_for(0.5);
  double latest = 0;
  int steps = 0;
  while (steps < 100) {
    const u32 before = tos.vbl;
    const double due = emu.clock_wall + (before - emu.lead - emu.clock_vbl) / emu.clock_rate;
    const double at = sim_now;
    ASSERT_EQ(emu_iteration(), 1);
    if (tos.vbl == before) continue;
    ++steps;
    EXPECT_GE(at, due - 1e-9);
    latest = std::max(latest, at - due);
  }
  EXPECT_LT(latest, 0.001 + 1e-9);
  EXPECT_EQ(emu.stalls, 0);
}

// Permits run the machine ahead of the menu clock, but only so far: three
// banked at most, and none beyond a VBL past the lead until the clock
// moves on.
TEST_F(Pacing, FourTicksUnderTheMenuClockAllowThreeVbls) {
  emu.menu_clock = 1;
  emu.clock_rate = 60;
  // Half a VBL behind: short of the clock's own step, which waits for one.
  emu.clock_vbl = tos.vbl - emu.lead + 0.5;
  for (int i = 0; i < 4; ++i) emu_post(EV_TICK, 0, 0);
  const u32 start = tos.vbl;
  ASSERT_EQ(emu_iteration(), 1);  // the permits arrive
  EXPECT_EQ(tos.vbl, start);
  EXPECT_EQ(emu.ticks, 3);
  ASSERT_EQ(emu_iteration(), 1);  // two VBLs at once
  ASSERT_EQ(emu_iteration(), 1);
  EXPECT_EQ(tos.vbl - start, 2u);
  ASSERT_EQ(emu_iteration(), 1);
  EXPECT_EQ(tos.vbl - start, 2u) << "the third permit waits for the clock";
  EXPECT_EQ(emu.ticks, 1);
  // 30 ms: the clock lets the third run, not a fourth, and makes no VBL of
  // its own (that waits for three frames' time without a permit).
  run_for(0.03);
  EXPECT_EQ(tos.vbl - start, 3u);
  EXPECT_EQ(emu.ticks, 0);
}

// A drawn-frame rate against a menu rate; jitter moves each frame by up to
// half that many periods either way.
struct frame_case {
  double menu_hz, frame_hz, jitter;
  bool one_each;  // frames keep up: one VBL per frame
};

void PrintTo(const frame_case& c, std::ostream* os) {
  *os << c.frame_hz << " frames a second at " << c.menu_hz << " Hz, jitter " << c.jitter;
}

// The menu clock on the wall clock, whatever the drawn frames do.
class MenuClock : public Pacing, public testing::WithParamInterface<frame_case> {
 protected:
  // A sound device of its own, pulled by frames_for on the simulated clock
  // (1,024 frames at a time, as SDL asks), with the program's target.
  void with_device() {
    out = audio_output_new(44100, (1 + emu.lead) * 20 + 30, 1024);
    audio_shutdown();
    audio_config c;
    c.output = out;
    audio_start(c);
    emu.cfg.audio = out;
    emu.audio_on = 1;
    next_pull = sim_now;
  }
  void TearDown() override {
    if (out) {
      audio_shutdown();
      audio_start(audio_config{});
      emu.cfg.audio = nullptr;
      audio_output_free(out);
    }
    Pacing::TearDown();
  }
  // Passes for the given seconds with a drawn frame (a tick) every
  // 1/frame_hz, each moved by the jitter (a fixed pattern, not added up).
  // per_frame gets the VBLs run after each frame's tick, before the next.
  void frames_for(double seconds, const frame_case& c, std::vector<int>* per_frame = nullptr) {
    const double until = sim_now + seconds, period = 1 / c.frame_hz;
    for (int guard = 0; sim_now < until && guard < 10000000; ++guard) {
      if (sim_now >= next_frame) {
        if (per_frame && frame > 0) per_frame->push_back(static_cast<int>(tos.vbl - at_tick));
        emu_post(EV_TICK, 0, 0);
        at_tick = tos.vbl;
        ++frame;
        seed = seed * 1103515245u + 12345u;
        const double shift = ((seed >> 16) % 1001 / 1000.0 - 0.5) * c.jitter;
        next_frame = frame_base + (static_cast<double>(frame) + shift) * period;
      }
      ASSERT_EQ(emu_iteration(), 1);
      while (out && sim_now >= next_pull) {
        u8 buffer[4 * 1024];
        sdl_audio_cb(out, buffer, sizeof buffer);
        next_pull += 1024.0 / 44100;
      }
    }
  }
  audio_output* out = nullptr;
  double next_pull = 0, frame_base = 0, next_frame = 0;
  long frame = 0;
  u32 at_tick = 0;
  unsigned seed = 7;
};

// Frames slower than the display rate (software OpenGL, a heavy effect, a
// busy machine) leave the pace to the clock, frames faster than it wait for
// it: the title and the map go on at the menu rate, and their sound, cut
// for that rate, keeps the device fed without a gap or a trim. Frames that
// keep up, even unevenly, get exactly one VBL each.
TEST_P(MenuClock, KeepsTheMenuRateWhateverTheFrameRate) {
  const frame_case& c = GetParam();
  with_device();
  emu_post(EV_MENU_HZ, c.menu_hz, 0);
  frame_base = next_frame = sim_now;
  frames_for(1.0, c);  // the title begins, the menu clock takes over
  ASSERT_EQ(emu.menu_clock, 1);
  EXPECT_EQ(tos.vbl_rate, c.menu_hz) << "the sound is cut for the menu rate";
  std::vector<int> per_frame;
  for (int window = 0; window < 2; ++window) {
    const u32 start = tos.vbl;
    frames_for(10.0, c, &per_frame);
    EXPECT_NEAR(static_cast<double>(tos.vbl - start), 10 * c.menu_hz, 2) << "window " << window;
  }
  int gaps = 0, trims = 0;
  audio_stats(out, &gaps, &trims, nullptr);
  EXPECT_EQ(gaps, 0) << "the device ran dry";
  EXPECT_EQ(trims, 0) << "the device was flooded";
  EXPECT_EQ(emu.stalls, 0);
  ASSERT_FALSE(per_frame.empty());
  const int most = *std::max_element(per_frame.begin(), per_frame.end());
  const int least = *std::min_element(per_frame.begin(), per_frame.end());
  if (c.one_each) {
    EXPECT_EQ(least, 1);
    EXPECT_EQ(most, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, MenuClock,
                         testing::Values(frame_case{50, 25, 0, false}, frame_case{60, 25, 0, false},  // slow
                                         frame_case{60, 24.3, 0.5, false},
                                         frame_case{50, 50, 0, true}, frame_case{60, 60, 0.6, true},  // keeping up
                                         frame_case{50, 100, 0, false}, frame_case{60, 75, 0.3, false}));  // fast

TEST_F(Pacing, FramelessStepsSwitchToTheMenuClockAndAGameFrameBack) {
  emu.menu_hz = 60;
  toy_frames = false;
  // 25 frameless steps keep the game clock; the 26th switches.
  for (int guard = 0; emu.frameless < 25 && guard < 100000; ++guard) ASSERT_EQ(emu_iteration(), 1);
  EXPECT_EQ(emu.menu_clock, 0);
  for (int guard = 0; emu.frameless < 26 && guard < 100000; ++guard) ASSERT_EQ(emu_iteration(), 1);
  EXPECT_EQ(emu.menu_clock, 1);
  EXPECT_EQ(emu.clock_rate, 60);
  EXPECT_EQ(tos.vbl_rate, 60);
  // No frame drawn at all: the clock alone runs the machine, from where the
  // game clock left it, at the menu rate.
  const u32 at_switch = tos.vbl;
  run_for(1.0);
  EXPECT_NEAR(static_cast<double>(tos.vbl - at_switch), 60, 1);

  // A new game rate while the menu clock runs is only stored.
  emu_post(EV_GAME_RATE, 55, 0);
  run_steps_with_ticks(1);
  EXPECT_EQ(emu.game_hz, 55);
  EXPECT_EQ(emu.clock_rate, 60);

  toy_frames = true;
  run_steps_with_ticks(2);
  EXPECT_EQ(emu.menu_clock, 0);
  EXPECT_EQ(emu.clock_rate, 55);
  EXPECT_EQ(emu.frameless, 0);
}

// After a resume the game goes on at its rate from where it stopped,
// without running the paused time.
TEST_F(Pacing, ResumingFromPauseGoesOnWithoutCatchUp) {
  toy_frames = true;
  run_for(0.5);
  emu_post(EV_PAUSE, 1, 0);
  run_for(0.05);
  const u32 paused_at = tos.vbl;
  run_for(5.0);
  EXPECT_EQ(tos.vbl, paused_at);
  emu_post(EV_PAUSE, 0, 0);
  ASSERT_EQ(emu_iteration(), 1);
  // A lead ahead at the resume (the paused pass then slept its 10 ms, half
  // a VBL): nothing runs until the clock has moved on.
  EXPECT_NEAR(emu_clock_at(sim_now - 0.010), tos.vbl - emu.lead, 1e-6);
  run_for(0.2);
  EXPECT_EQ(emu.paused, 0);
  EXPECT_GE(tos.vbl - paused_at, 10u) << "the game must go on";
  EXPECT_LE(tos.vbl - paused_at, 11u);
  EXPECT_EQ(emu.stalls, 0);
}

// The menu opened over the title pauses it as it does a mission: no VBL
// runs while it is open (it draws no ticks, and the clock stops too), and
// on closing the title goes on at its rate without running the time the
// menu was open.
TEST_F(Pacing, TheMenuOverTheTitleHoldsItAndItsCloseRunsNoCatchUp) {
  emu_post(EV_MENU_HZ, 50, 0);
  run_for(1.0);
  ASSERT_EQ(emu.menu_clock, 1);
  emu_post(EV_PAUSE, 1, 0);
  run_for(0.05);
  const u32 paused_at = tos.vbl;
  run_for(5.0);
  EXPECT_EQ(tos.vbl, paused_at);
  emu_post(EV_PAUSE, 0, 0);
  run_for(0.1, true);
  EXPECT_LE(tos.vbl - paused_at, 7u) << "five VBLs' time, and the permits' VBL ahead";
  const u32 at = tos.vbl;
  run_for(2.0);
  EXPECT_NEAR(static_cast<double>(tos.vbl - at), 100, 1);
  EXPECT_EQ(emu.stalls, 0);
  EXPECT_EQ(emu.menu_clock, 1);
}

// A pause that arrives with the events of a due step stops the machine
// before that step, and the thread goes on (paused, its music playing).
TEST_F(Pacing, APauseArrivingWhenAStepIsDueStopsTheStepNotTheThread) {
  toy_frames = true;
  run_for(0.5);
  sim_now += 0.1;  // five VBLs behind: a step is due
  emu_post(EV_PAUSE, 1, 0);
  const u32 before = tos.vbl;
  const int slices = toy_slices;
  EXPECT_EQ(emu_iteration(), 1);
  EXPECT_EQ(tos.vbl, before);
  EXPECT_EQ(toy_slices, slices);
  EXPECT_EQ(emu.paused, 1);
  run_for(0.5);
  EXPECT_EQ(tos.vbl, before);
}

// Ahead of the clock the thread waits for events at most 2 ms at a time
// (the simulated sleep stands for the event wait and records its length),
// and a joystick change that comes meanwhile, also alone, reaches the
// machine in that pass, before its next step.
TEST_F(Pacing, AnAheadMachineWaitsAtMostTwoMillisecondsAndTakesAJoystickChangeAtOnce) {
  toy_frames = true;
  run_for(0.5);
  emu.clock_vbl -= 100;  // two seconds ahead: every pass waits
  const u32 vbl = tos.vbl;
  for (int menu_clock : {0, 1}) {
    SCOPED_TRACE(menu_clock ? "menu clock" : "game clock");
    emu.menu_clock = menu_clock;
    emu.ticks = 0;
    const double before = sim_now;
    const int byte = menu_clock ? 0x82 : 0x81;
    const int logged = tos_ilog_count();
    emu_post(EV_JOY1, byte, 0);
    ASSERT_EQ(emu_iteration(), 1);
    EXPECT_NEAR(sim_now - before, 0.002, 1e-9);
    EXPECT_EQ(emu.sent_joy[1], byte);
    ASSERT_EQ(tos_ilog_count(), logged + 1);
    EXPECT_EQ(tos_ilog_entries()[logged].type, 'J');
    EXPECT_EQ(tos_ilog_entries()[logged].b, byte);
  }
  EXPECT_EQ(tos.vbl, vbl) << "no step ran";
}

// On either clock: the menu clock keeps time as the game clock does, so it
// must not make up a long hold-up in one burst either.
TEST_F(Pacing, AStallReBasesTheClockInsteadOfCatchingUp) {
  for (bool menu : {false, true}) {
    SCOPED_TRACE(menu ? "menu clock" : "game clock");
    toy_frames = !menu;
    emu.stalls = 0;
    run_for(1.0);
    ASSERT_EQ(emu.menu_clock, menu ? 1 : 0);
    sim_now += 1.0;  // the thread was held up for a second
    const u32 before = tos.vbl;
    ASSERT_EQ(emu_iteration(), 1);
    EXPECT_EQ(tos.vbl - before, 1u);
    EXPECT_EQ(emu.stalls, 1);
    EXPECT_NEAR(emu_clock_at(sim_now) + emu.lead, tos.vbl, 1e-6) << "on time again";
    run_for(0.2);
    EXPECT_EQ(emu.stalls, 1);
    EXPECT_LE(tos.vbl - before, 14u) << "a second of catch-up would be 50 or 60 VBLs";
  }
}

// The bound on catch-up: up to six VBLs behind after a step, the machine
// runs them all; further behind, it re-bases the clock at once.
TEST_F(Pacing, SixVblsBehindAreCaughtUpAndMoreReBased) {
  struct {
    bool menu;
    double behind;  // before the step
    int stalls;
  } rows[] = {{false, 6.9, 0}, {false, 7.1, 1}, {true, 6.9, 0}, {true, 7.1, 1}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << (r.menu ? "menu clock, " : "game clock, ") << r.behind << " VBLs behind");
    toy_frames = !r.menu;
    emu.stalls = 0;
    run_for(1.0);
    ASSERT_EQ(emu.menu_clock, r.menu ? 1 : 0);
    emu.clock_wall = sim_now;
    emu.clock_vbl = tos.vbl - emu.lead + r.behind;
    const u32 before = tos.vbl;
    ASSERT_EQ(emu_iteration(), 1);
    ASSERT_EQ(tos.vbl - before, 1u);
    EXPECT_EQ(emu.stalls, r.stalls);
    // Caught up: as many VBLs as were behind, run at once (no wait).
    const double at = sim_now;
    for (int guard = 0; sim_now == at && guard < 100; ++guard) ASSERT_EQ(emu_iteration(), 1);
    const int late = r.menu ? 1 : 0;  // the menu clock leaves a frame's lateness to its permits
    EXPECT_EQ(static_cast<int>(tos.vbl - before), r.stalls ? 1 : 7 - late);
  }
}

TEST_F(Pacing, EveryReBaseIsAnnouncedToThePresenter) {
  set_rate(50, 2.5);
  auto clocks = take(MSG_CLOCK);
  ASSERT_EQ(clocks.size(), 1u);
  EXPECT_EQ(clocks[0]->wall, sim_now);
  EXPECT_EQ(clocks[0]->vbl, emu.clock_vbl);
  EXPECT_EQ(clocks[0]->rate, 50);
  free_all(clocks);
}

// A quit ends the loop wherever it finds the machine: due for a step,
// waiting ahead of the clock, or paused.
TEST_F(Pacing, QuitEndsTheLoop) {
  const char* where[] = {"behind", "ahead", "paused"};
  for (const char* w : where) {
    SCOPED_TRACE(w);
    emu.paused = 0;
    emu.clock_wall = sim_now;
    emu.clock_vbl = tos.vbl;
    if (w == where[1]) emu.clock_vbl -= 100;
    if (w == where[2]) emu.paused = 1;
    emu_post(EV_QUIT, 0, 0);
    const u32 vbl = tos.vbl;
    EXPECT_EQ(emu_iteration(), 0);
    EXPECT_EQ(tos.vbl, vbl);
    EXPECT_EQ(evq_count(), 0);
  }
}

TEST_F(Pacing, StatisticsEveryTwoSecondsKeepTheStallCount) {
  toy_frames = true;
  run_for(0.5);
  std::vector<present_msg*> old = take(MSG_STATS);
  free_all(old);
  const double start = sim_now;
  run_for(2.2);
  std::vector<present_msg*> stats = take(MSG_STATS);
  ASSERT_EQ(stats.size(), 1u);
  // 100 VBLs in two seconds, 50 a second; the first report also counts
  // the lead run at the start.
  EXPECT_NEAR(stats[0]->stats.steps_per_s, 50 + emu.lead / 2, 1);
  EXPECT_EQ(stats[0]->stats.stalls, 0);
  EXPECT_GE(stats[0]->stats.step_ms, 0);
  EXPECT_GE(stats[0]->stats.longest_ms, stats[0]->stats.step_ms);
  free_all(stats);
  // A stall of a second: re-based once, and the count survives the reports.
  sim_now += 1.0;
  run_for(4.0);
  stats = take(MSG_STATS);
  ASSERT_EQ(stats.size(), 2u);
  EXPECT_EQ(stats[0]->stats.stalls, 1);
  EXPECT_EQ(stats[1]->stats.stalls, 1);
  EXPECT_NEAR(stats[1]->stats.steps_per_s, 50, 1);
  free_all(stats);
  EXPECT_GT(sim_now - start, 6);
}

TEST_F(Pacing, PausedTheMachineStopsAndItsMusicGoesOn) {
  audio_output* out = audio_output_new(44100, 1e7, 1024);
  audio_shutdown();
  audio_config c;
  c.output = out;
  audio_start(c);
  emu.cfg.audio = out;
  emu.audio_on = 1;
  run_for(0.5);
  int gaps = 0, trims = 0;
  u64 before = 0, after = 0;
  audio_stats(out, &gaps, &trims, &before);
  emu_post(EV_PAUSE, 1, 0);
  const u32 paused_at = tos.vbl;
  run_for(1.0);
  EXPECT_EQ(tos.vbl, paused_at);
  audio_stats(out, &gaps, &trims, &after);
  // One VBL of audio (882 frames) for each fiftieth of a second.
  EXPECT_NEAR(static_cast<double>(after - before) / 4, 44100, 2 * 882);  // bytes of 16-bit stereo
  // Without sound the paused thread only waits.
  emu_post(EV_AUDIO, 0, 0);
  run_for(0.1);
  audio_stats(out, &gaps, &trims, &before);
  run_for(1.0);
  audio_stats(out, &gaps, &trims, &after);
  EXPECT_EQ(after, before);
  audio_shutdown();
  audio_start(audio_config{});
  emu.cfg.audio = nullptr;
  audio_output_free(out);
}

} // namespace

namespace {

// A new game rate under the game clock re-bases the clock where it stands:
// the machine neither runs ahead to catch up nor waits, it goes on at the
// new rate from the VBL the clock was at.
TEST_F(Pacing, ANewGameRateUnderTheGameClockKeepsTheClockWhereItWas) {
  for (double rate : {25.0, 50.0, 60.0, 100.0}) {
    SCOPED_TRACE(rate);
    toy_frames = true;
    run_for(0.5);
    ASSERT_EQ(emu.menu_clock, 0);
    msgq_clear();
    const double at = emu_clock_at(sim_now);
    const emu_event ev{EV_GAME_RATE, rate, 0};
    EXPECT_EQ(handle_event(&ev), 0);
    EXPECT_DOUBLE_EQ(emu_clock_at(sim_now), at);
    EXPECT_EQ(emu.game_hz, rate);
    EXPECT_EQ(emu.clock_rate, rate);
    EXPECT_EQ(tos.vbl_rate, rate);
    auto clocks = take(MSG_CLOCK);
    ASSERT_EQ(clocks.size(), 1u);
    EXPECT_EQ(clocks[0]->wall, sim_now);
    EXPECT_DOUBLE_EQ(clocks[0]->vbl, at);
    EXPECT_EQ(clocks[0]->rate, rate);
    free_all(clocks);
    const u32 before = tos.vbl;
    run_for(1.0);
    EXPECT_NEAR(static_cast<double>(tos.vbl - before), rate, 1);
    EXPECT_EQ(emu.stalls, 0);
  }
}

} // namespace

namespace {

// Each report counts only the steps since the one before: the count, the
// longest step and the slow steps start again from nothing (steps take no
// time on the simulated clock).
TEST_F(Pacing, EachStatisticsReportCountsOnlyItsOwnPeriod) {
  toy_frames = true;
  msgq_clear();
  std::vector<present_stats> reports;
  std::vector<u32> at;  // the VBL after the step that sent each report
  for (int guard = 0; reports.size() < 3 && guard < 100000; ++guard) {
    ASSERT_EQ(emu_iteration(), 1);
    std::vector<present_msg*> stats = take(MSG_STATS);
    for (present_msg* m : stats) {
      reports.push_back(m->stats);
      at.push_back(tos.vbl);
    }
    free_all(stats);
  }
  ASSERT_EQ(reports.size(), 3u);
  for (size_t i = 1; i < reports.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reports[i].steps_per_s * 2, at[i] - at[i - 1]);
    EXPECT_EQ(reports[i].step_ms, 0);
    EXPECT_EQ(reports[i].longest_ms, 0);
    EXPECT_EQ(reports[i].slow_steps, 0);
  }
}

} // namespace
