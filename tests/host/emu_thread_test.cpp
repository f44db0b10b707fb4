// The emulation thread itself (real clock): start from a state file, the
// events it takes, and the join, also when its ring or the presenter's
// queue is full. Also run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host/emu_fixture.h"
#include "platform/platform.h"
#include "machine/input_log.h"
#include "sound/audio_output.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

// Waits for what done tells, looking every 2 ms. However crowded the
// machine, only a hang takes the thread this long.
template <class F>
bool comes(F done) {
  const double until = now_s() + 600;
  while (!done()) {
    if (now_s() > until) return false;
    sleep_ms(2);
  }
  return true;
}

class EmuThread : public EmuTest {
 protected:
  void SetUp() override {
    EmuTest::SetUp();
    emu_set_clock(nullptr);
    emu_set_sleep(nullptr);
    state_ptr s(state_new());
    tos_save_state(s.get());
    ASSERT_EQ(state_write_file(s.get(), (dir / "toy.bkms").c_str()), 1);
    evq_close();
  }
  void TearDown() override {
    emu_join();
    EmuTest::TearDown();
  }
  int start() {
    state = dir / "toy.bkms";
    config.state_file = state.c_str();
    config.data_dir = "";
    config.save_dir = dir.path.c_str();
    config.start_time = now_s();
    return emu_start(&config);
  }
  // Waits until the thread has run its first step.
  bool wait_first_step() {
    return comes([] {
      emu_post(EV_TICK, 0, 0);
      return emu_kind()[0] != 0;
    });
  }
  // Takes the presenter's messages until n game frames came.
  static bool frames_come(int n) {
    int seen = 0;
    return comes([&] {
      while (present_msg* m = msgq_pop()) {
        seen += m->kind == MSG_FRAME;
        msg_free(m);
      }
      return seen >= n;
    });
  }
  temp_dir dir;
  std::string state;
  emu_config config;
};

TEST_F(EmuThread, RunsFromAStateFileTakesInputAndStops) {
  toy_frames = true;
  ASSERT_EQ(start(), 1);
  EXPECT_EQ(emu_running.load(), 1);
  ASSERT_TRUE(wait_first_step());
  emu_post(EV_JOY1, 0x81, 0);
  // The second frame from here comes from a step that took the event first.
  msgq_clear();
  ASSERT_TRUE(frames_come(2));
  EXPECT_EQ(emu_join(), 1);
  EXPECT_EQ(emu_running.load(), 0);
  bool joystick = false;
  for (int i = 0; i < tos_ilog_count(); ++i)
    joystick |= tos_ilog_entries()[i].type == 'J' && tos_ilog_entries()[i].b == 0x81;
  EXPECT_TRUE(joystick);
  // After the join the ring is gone: posts do nothing.
  emu_post(EV_TICK, 0, 0);
  EXPECT_EQ(evq_count(), 0);
}

TEST_F(EmuThread, AnUnreadableStateFileFailsTheStart) {
  spit(dir / "toy.bkms", "damaged");
  EXPECT_EQ(start(), 0);
  EXPECT_EQ(emu_running.load(), 0);
}

// The start takes the lead that was chosen as a change in play would,
// also the least one of 0; only without a choice it is 3.6.
TEST_F(EmuThread, TheStartTakesTheChosenLead) {
  struct {
    double chosen, lead;
  } rows[] = {{0, 0}, {0.5, 0.5}, {2.5, 2.5}, {-1, 3.6}};
  for (const auto& r : rows) {
    config.lead = r.chosen;
    ASSERT_EQ(start(), 1);
    ASSERT_EQ(emu_join(), 1);
    EXPECT_EQ(emu.lead, r.lead) << r.chosen;
  }
}

TEST_F(EmuThread, WithoutBootDataTheStartFails) {
  config.state_file = nullptr;
  config.data_dir = dir.path.c_str();  // no game data there
  config.save_dir = dir.path.c_str();
  EXPECT_EQ(emu_start(&config), 0);
  EXPECT_EQ(emu_running.load(), 0);
  emu_post(EV_TICK, 0, 0);
  EXPECT_EQ(evq_count(), 0) << "no queue without a thread";
}

// A thread that does not stop within 3 s is left behind: the join says so
// and reports it, so that nothing the thread uses is freed under it.
TEST_F(EmuThread, AJoinThatTimesOutLeavesTheThreadAndSaysSo) {
  log_capture log;
  ASSERT_EQ(start(), 1);
  ASSERT_TRUE(wait_first_step());
  toy_stuck = true;  // the next slice hangs
  ASSERT_TRUE(comes([] {
    emu_post(EV_TICK, 0, 0);
    return toy_hanging.load();
  }));
  EXPECT_EQ(emu_join(), 0);
  EXPECT_EQ(emu_running.load(), 1);
  EXPECT_NE(log.text().find("The emulation thread did not stop within 3 s; leaving it behind"), std::string::npos);
  toy_stuck = false;  // it ends by itself now, unjoined
  EXPECT_TRUE(comes([] { return emu_running.load() == 0; }));
}

// The menu pauses the running game from the main thread and resumes it on
// closing: the game goes on, its frames coming again.
TEST_F(EmuThread, AResumeAfterAPauseLetsTheGameGoOn) {
  toy_frames = true;
  ASSERT_EQ(start(), 1);
  ASSERT_TRUE(frames_come(5));
  for (int round = 0; round < 3; ++round) {
    emu_post(EV_PAUSE, 1, 0);
    sleep_ms(20);
    emu_post(EV_PAUSE, 0, 0);
    ASSERT_TRUE(frames_come(10)) << "round " << round;
  }
  EXPECT_EQ(emu_join(), 1);
}

// The title drawn slowly, on the real clock: the main loop's ticks come at
// 25 a second (or keep up with the menu rate), and the machine runs more
// VBLs than it was given ticks, paced by the clock, never ahead of it. A
// busy machine slows the ticks and the steps alike, so the test weighs the
// one against the other, not either against the wall clock: paced by the
// ticks alone, the title would run one VBL for each. The exact pace is
// the simulated clock's tests' to judge.
TEST_F(EmuThread, TheTitleKeepsTheMenuRateOnTheRealClockWhenFramesAreSlow) {
  struct {
    double menu_hz;
    int frame_ms;
  } rows[] = {{50, 40}, {60, 40}, {50, 20}};
  audio_output* out = audio_output_new(44100, 122, 1024);
  ASSERT_NE(out, nullptr);
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "a frame every " << r.frame_ms << " ms at " << r.menu_hz << " Hz");
    config.audio = out;
    ASSERT_EQ(start(), 1);
    emu_post(EV_MENU_HZ, r.menu_hz, 0);
    // The menu clock takes over after 26 steps on the game clock.
    int ticks = 0;
    const auto frames_until = [&](double until) {
      while (now_s() < until) {
        emu_post(EV_TICK, 0, 0);
        ++ticks;
        msgq_clear();  // the presenter's messages, read by nobody here
        sleep_ms(r.frame_ms);
      }
    };
    frames_until(now_s() + 0.8);
    const double seconds = 2.0, t0 = now_s();
    u64 pushed0 = 0, pushed = 0;
    audio_stats(out, nullptr, nullptr, &pushed0);
    ticks = 0;
    frames_until(t0 + seconds);
    audio_stats(out, nullptr, nullptr, &pushed);
    const double took = now_s() - t0;
    ASSERT_EQ(emu_join(), 1);
    EXPECT_EQ(emu.menu_clock, 1);
    EXPECT_EQ(tos.vbl_rate, r.menu_hz);
    const double vbls = static_cast<double>(pushed - pushed0) / audio_frame_bytes / (44100 / r.menu_hz);
    if (r.frame_ms * r.menu_hz > 1500) {
      EXPECT_GT(vbls, 1.3 * ticks) << "paced by the slow frames' ticks";
    }
    EXPECT_LE(vbls, took * r.menu_hz + 8) << "never ahead of the clock by more than the lead and a VBL";
  }
  audio_output_free(out);
}

TEST_F(EmuThread, StopsWithAFullRing) {
  ASSERT_EQ(start(), 1);
  ASSERT_TRUE(wait_first_step());
  emu_post(EV_PAUSE, 1, 0);
  for (int i = 0; i < 5000; ++i) emu_post(EV_TICK, 0, 0);
  EXPECT_EQ(emu_join(), 1) << "the thread was left behind";
}

TEST_F(EmuThread, StopsWhileBlockedOnAFullPresenterQueue) {
  toy_frames = true;  // one message per VBL that nobody reads
  ASSERT_EQ(start(), 1);
  emu_post(EV_GAME_RATE, 2000, 0);
  // The join must free a sender that is already waiting, not one that
  // would stop before its next push anyway.
  ASSERT_TRUE(comes([] { return msgq_waiting_senders() != 0; }));
  ASSERT_GE(msgq_count(), msg_queue_size - 1) << "the thread should have filled the queue";
  ASSERT_EQ(msgq_waiting_senders(), 1) << "the thread should wait for room";
  EXPECT_EQ(emu_join(), 1);
  EXPECT_EQ(msgq_waiting_senders(), 0);
}

// The game's two patch switches as the start sets them from the options:
// the enemy-script fix in its own switch, invulnerability only when asked.
TEST_F(EmuThread, TheFixAndInvulnerabilityOptionsEachSetTheirOwnSwitch) {
  struct {
    int fix, god;
  } rows[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "fix " << r.fix << " god " << r.god);
    tos_set_patch(0, 0);
    tos_set_patch(1, 0);
    config = emu_config{};
    config.fix = r.fix;
    config.god = r.god;
    ASSERT_EQ(start(), 1);
    ASSERT_EQ(emu_join(), 1);
    EXPECT_EQ(g_cpu.patch_flags[1], r.fix) << "enemy-script fix";
    EXPECT_EQ(g_cpu.patch_flags[0], r.god) << "invulnerability";
    EXPECT_EQ(emu.fix_on, r.fix);
    EXPECT_EQ(emu.god_on, r.god);
  }
}

// The menus and the input mapping read the screen kind on their own
// threads while the emulation thread changes it: every text read is a
// whole kind, never the start of one and the end of the other. A mixed
// read needs a read to meet a change half done, so there are many reads
// on several threads (fewer under ThreadSanitizer, which checks the
// accesses themselves).
TEST_F(EmuThread, TheKindReadOnOtherThreadsIsAlwaysAWholeKind) {
#ifdef __SANITIZE_THREAD__
  constexpr int rounds = 2000;
#else
  constexpr int rounds = 2000000;
#endif
  constexpr int readers = 3;
  struct reader_result {
    int mixed = 0;
    std::string first_mixed;
  };
  std::vector<reader_result> results(readers);
  std::atomic<int> reading{readers};
  std::vector<std::thread> threads;
  for (reader_result& r : results) {
    threads.emplace_back([&r, &reading] {
      int reads = 0;
      bool seen_players = false, seen_other = false;
      while (reads < rounds || !seen_players || !seen_other) {
        const std::string kind = emu_kind();
        ++reads;
        seen_players |= kind == "players";
        seen_other |= kind == "other";
        if (kind != "players" && kind != "other" && !kind.empty() && r.mixed++ == 0) r.first_mixed = kind;
      }
      reading.fetch_sub(1);
    });
  }
  for (int i = 0; reading.load() > 0; ++i) publish_kind(i % 2 ? "players" : "other");
  for (std::thread& t : threads) t.join();
  for (const reader_result& r : results) EXPECT_EQ(r.mixed, 0) << "first: \"" << r.first_mixed << "\"";
}

// A caller may hold the kind it read while it reads it again.
TEST_F(EmuThread, AKindReadStaysUntilTheSecondReadAfterIt) {
  publish_kind("shop");
  const char* shop = emu_kind();
  publish_kind("map");
  const char* map = emu_kind();
  EXPECT_STREQ(shop, "shop");
  EXPECT_STREQ(map, "map");
  publish_kind("game");
  const char* game = emu_kind();
  EXPECT_STREQ(map, "map");
  EXPECT_STREQ(game, "game");
}

} // namespace
