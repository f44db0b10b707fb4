// Closes a window as a window manager does, for the scripted runs on a bare
// X server, which has none: the WM_DELETE_WINDOW message of WM_PROTOCOLS,
// sent with no event mask, which the server gives to the client that made
// the window. With --kill, a window manager's force-quit instead (as
// xkill does): the server closes the connection of the client that made
// the window, whose display is then lost.
//   close_window [--kill] <window id>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  const bool kill = argc == 3 && std::strcmp(argv[1], "--kill") == 0;
  char* end = nullptr;
  const unsigned long window = argc == 2 + kill ? std::strtoul(argv[1 + kill], &end, 0) : 0;
  if (argc != 2 + kill || *end || window == 0) {
    std::fprintf(stderr, "usage: close_window [--kill] <window id>\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "close_window: cannot open the display\n");
    return 1;
  }
  if (kill) {
    XKillClient(display, window);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  return sent ? 0 : 1;
}
