// The window closed while the main thread is stuck (a frame that does not
// end inside the graphics driver). The window manager's close, a
// WM_DELETE_WINDOW message, reaches only the connection that made the
// window, SDL's, whose events the main thread reads between frames. While
// the main thread may be stuck, a thread of this file looks into that
// connection's queue, leaves the message there for SDL, and asks the end
// watch to end the program, as SIGTERM does. Xlib is thread-safe here
// (libX11 1.8 locks every connection, and SDL asks it to). Kept apart:
// Xlib's macros clash with ordinary names.
#include "platform/platform.h"
#include "platform/platform_end_watch.h"
#include "host/window/video_state.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace {

constexpr int look_ms = 100;

struct close_look {
  Display* display = nullptr;
  ::Window window = 0;
  Atom protocols = 0;
  Atom delete_window = 0;
  bool seen = false;  // the looking thread's
  port_thread* thread = nullptr;
  port_event* stop = nullptr;
};
close_look look;

// Called by Xlib with the connection locked, for each event queued: notes
// the close and takes nothing, so that SDL still reads it.
Bool note_close(Display*, XEvent* event, XPointer arg) {
  auto* l = reinterpret_cast<close_look*>(arg);
  const XClientMessageEvent& m = event->xclient;
  if (event->type == ClientMessage && m.window == l->window && m.message_type == l->protocols && m.format == 32 &&
      static_cast<Atom>(m.data.l[0]) == l->delete_window)
    l->seen = true;
  return False;
}

// One ask is all the end needs.
void look_for_close(void*) {
  while (!port_event_wait(look.stop, look_ms)) {
    if (!end_watch_main_unheard()) continue;
    XEvent event;
    XCheckIfEvent(look.display, &event, note_close, reinterpret_cast<XPointer>(&look));
    if (look.seen) {
      end_watch_ask(END_WINDOW_CLOSED);
      return;
    }
  }
}

}  // namespace

void video_x11_close_watch_start(SDL_Window* window) {
  video_x11_close_watch_stop();
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  look = close_look{};
  look.display = info.info.x11.display;
  look.window = info.info.x11.window;
  look.protocols = XInternAtom(look.display, "WM_PROTOCOLS", False);
  look.delete_window = XInternAtom(look.display, "WM_DELETE_WINDOW", False);
  look.stop = port_event_new();
  if (!look.stop || !port_thread_start(look_for_close, nullptr, &look.thread)) {
    port_event_free(look.stop);
    look.stop = nullptr;
    host_log("The window's close is not watched: closed while the graphics driver holds the program, it ends the "
             "program only when the driver lets go");
  }
}

void video_x11_close_watch_stop() {
  if (look.thread) {
    port_event_signal(look.stop);
    port_thread_join(look.thread);
  }
  port_event_free(look.stop);
  look = close_look{};
}
