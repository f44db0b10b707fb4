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

// SDL's connection to the X server, and its window.
SDL_SysWMinfo sdl_x11(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  EXPECT_TRUE(SDL_GetWindowWMInfo(window, &info)) << SDL_GetError();
  EXPECT_EQ(info.subsystem, SDL_SYSWM_X11);
  return info;
}

// What a window manager sends: a message of WM_PROTOCOLS (`protocol`:
// WM_DELETE_WINDOW to close, _NET_WM_PING to ask whether the program still
// answers) from a connection of its own, with no event mask, which the
// server gives to the client that made the window, SDL's connection. Once
// sent, it waits on that connection to the server.
void as_a_window_manager(SDL_Window* window, const char* protocol = "WM_DELETE_WINDOW") {
  const SDL_SysWMinfo info = sdl_x11(window);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = info.info.x11.window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, protocol, False));
  event.xclient.data.l[1] = CurrentTime;
  event.xclient.data.l[2] = static_cast<long>(info.info.x11.window);
  EXPECT_NE(XSendEvent(display, info.info.x11.window, False, NoEventMask, &event), 0);
  XSync(display, False);
  XCloseDisplay(display);
}
void close_as_a_window_manager(SDL_Window* window) { as_a_window_manager(window); }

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

// The window manager's other messages of WM_PROTOCOLS are no close: a
// ping (is the program still answering?) or a focus given, which come
// while the main thread is stuck as well. The thread that looks reads
// them into SDL's queue and judges every message it reads in that same
// look: once the queue holds more, it has judged them. The close that
// follows is one, and the main thread reads one quit.
TEST_F(close_watch_test, OtherMessagesOfTheWindowManagerAreNoClose) {
  for (const char* protocol : {"_NET_WM_PING", "WM_TAKE_FOCUS"}) {
    SCOPED_TRACE(protocol);
    TearDown();
    SetUp();
    Display* sdl = sdl_x11(g_video.window).info.x11.display;
    const int queued = XEventsQueued(sdl, QueuedAlready);
    as_a_window_manager(g_video.window, protocol);
    end_watch_drawing(1);
    for (int i = 0; i < 6000 && XEventsQueued(sdl, QueuedAlready) <= queued; ++i) usleep(10000);
    ASSERT_GT(XEventsQueued(sdl, QueuedAlready), queued) << "the thread did not look";
    EXPECT_EQ(end_watch_asked(), END_NONE) << "taken for a close";
    close_as_a_window_manager(g_video.window);
    for (int i = 0; i < 6000 && end_watch_asked() == END_NONE; ++i) usleep(10000);
    EXPECT_EQ(end_watch_asked(), END_WINDOW_CLOSED);
    end_watch_drawing(0);
    end_watch_beat();
    EXPECT_EQ(quits_read(), 1);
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
