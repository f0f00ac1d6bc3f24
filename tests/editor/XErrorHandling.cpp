// A virtual X server without a window manager lacks atoms such as WM_STATE, and the
// framework queries them. Its standalone apps install an X error handler that logs
// and carries on; a test program does not get one, so Xlib's default handler would
// end the process. Install the same forgiving behaviour here.

#include <X11/Xlib.h>

#include <cstdio>

namespace
{
    int logXError (Display*, XErrorEvent* event)
    {
        std::fprintf (stderr, "X error %d (request %d) ignored\n", (int) event->error_code, (int) event->request_code);
        return 0;
    }

    const bool installed = [] { XSetErrorHandler (logXError); return true; }();
}
