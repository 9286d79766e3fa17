// What the SDL display back end needs of the X connection underneath the display library, kept
// apart so that no X header meets the window manager's names: an error handler that survives
// errors about windows already gone, and the connection's file descriptor for waiting on it.
// libX11 is never linked; it is reached in the process only when the display library loaded it.
#pragma once

// Installs the display's X error handler when libX11 is in the process (the display library
// runs on X). Errors about a window or drawable already destroyed (a request that reached the
// server after the window it names went) are written to standard error and the program goes
// on; any other error goes to the handler that was there before (Xlib's, which ends the
// program). Installing twice keeps one handler. false when there is no libX11 in the process.
bool InstallDisplayXErrorHandler();

// The X errors the display's handler has survived in this process.
int SurvivedDisplayXErrors();

// Whether an X error with this error code and major request code is one the program survives:
// BadWindow or BadDrawable for any request, BadMatch for a focus request (the window was
// unmapped meanwhile).
bool IsGoneWindowXError(int ErrorCode, int RequestCode);

// Runs the display's X error handler on an error as Xlib would (for tests: Display and Event are
// Xlib's Display* and XErrorEvent*); returns what the handler returns.
int RunDisplayXErrorHandler(void* Display, void* Event);

// The file descriptor of the X connection of the display library's window Window (an
// SDL_Window*), read through the library's SDL_GetWindowWMInfo (GetWMInfo, passed by the back
// end, which loaded it); -1 when the window is not an X window.
int DisplayXConnectionFd(void* Window, void* GetWMInfo);
