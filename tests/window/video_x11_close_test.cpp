// The window closed while the main thread may be stuck (a frame drawn, no
// beat for a while): a thread of the window sees the window manager's close
// in SDL's own connection and asks the end, and SDL still has the close for
// the main thread when it comes back. Otherwise the main thread's own look
// at the events asks it. The end watch runs on a clock of the test's own
// that stands still, so it never ends the test.
#include "host/window/video.h"
#include "host/window/video_state.h"
#include "platform/platform_end_watch.h"
#include "window_fixture.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <atomic>
#include <unistd.h>

namespace {

std::atomic<double> fake_now{100};
double fake_clock() { return fake_now.load(); }

// What a window manager sends: WM_DELETE_WINDOW from a connection of its
// own, with no event mask, which the server gives to the client that made
// the window, SDL's connection.
void close_as_a_window_manager(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info)) << SDL_GetError();
  ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = info.info.x11.window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  EXPECT_NE(XSendEvent(display, info.info.x11.window, False, NoEventMask, &event), 0);
  XSync(display, False);
  XCloseDisplay(display);
}

// Quit events the main thread reads, looking until one comes (a bound only
// a hang reaches) and then once more.
int quits_read() {
  int quits = 0;
  for (int i = 0; i < 6000 && quits == 0; ++i) {
    video_event e;
    while (video_poll(&e)) quits += e.kind == VIDEO_EV_QUIT;
    if (quits == 0) usleep(10000);
  }
  video_event e;
  while (video_poll(&e)) quits += e.kind == VIDEO_EV_QUIT;
  return quits;
}

class close_watch_test : public window_test {
 protected:
  void SetUp() override {
    fake_now.store(100);
    end_watch_setup setup;
    setup.clock = fake_clock;
    setup.end = [](int) { ADD_FAILURE() << "the end watch ended the test"; };
    ASSERT_EQ(end_watch_start(setup), 1);
    open(320, 200);
    video_event e;
    while (video_poll(&e)) {
    }
    end_watch_beat();
  }
  void TearDown() override {
    window_test::TearDown();
    end_watch_stop();
  }
};

TEST_F(close_watch_test, AClosedWindowAsksTheEndWhileTheMainThreadMayBeStuck) {
  struct row {
    const char* what;
    bool drawing;
    double unheard;  // seconds since the last beat
  } rows[] = {
      {"a frame drawn", true, 0},
      {"no beat for a while", false, end_watch_unheard_seconds},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    TearDown();
    SetUp();
    end_watch_drawing(r.drawing);
    fake_now.store(100 + r.unheard);
    close_as_a_window_manager(g_video.window);
    // The main thread, stuck, reads nothing meanwhile.
    for (int i = 0; i < 6000 && end_watch_asked() == END_NONE; ++i) usleep(10000);
    EXPECT_EQ(end_watch_asked(), END_WINDOW_CLOSED);
    end_watch_drawing(0);
    end_watch_beat();
    EXPECT_EQ(quits_read(), 1) << "the close was taken from SDL, or told twice";
  }
}

// A main thread that reads its events sees the close itself, and asks the
// end as it takes it: an orderly end stuck later is ended all the same.
TEST_F(close_watch_test, AClosedWindowTheMainThreadSeesAsksTheEnd) {
  close_as_a_window_manager(g_video.window);
  EXPECT_EQ(quits_read(), 1);
  EXPECT_EQ(end_watch_asked(), END_WINDOW_CLOSED);
}

}  // namespace
