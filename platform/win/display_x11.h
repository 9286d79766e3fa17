// What the SDL display back end needs of the X connection underneath the display library, kept
// apart so that no X header meets the window manager's names: an error handler that survives
// errors about windows already gone, the connection's file descriptor for waiting on it, and
// the watch over a keyboard map that changes while keys are typed. libX11 and libxcb are never
// linked; they are reached in the process only when the display library loaded them (libXtst,
// for the recording extension, is loaded then when it is installed).
#pragma once

#include <memory>
#include <string>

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

// A round trip on that connection: every event the server sent it before is then in its queue,
// where the display library's next pump takes it. false when the window is not an X window.
bool SyncDisplayXConnection(void* Window, void* GetWMInfo);

// Keys typed through a keyboard map that changes while they are typed. A tool that types a
// character the keyboard has no key for binds it to a spare key for a moment, presses that key
// and unbinds it again. X events carry the key, not the character: the display library looks the
// character up when it reads the event, in the map of that moment, so a program busy for longer
// than the binding lasts (a paint, a slow build) read nothing, or the next character, for it.
// The watch looks the spare keys up when they are pressed instead: a thread of its own with
// connections of its own, doing nothing else, is handed the map changes with their keysyms and
// the presses by the server's recording extension, in the order the server took them (without
// the extension it sees the changes and the presses on the program's windows in that order and
// asks for each new map as it is announced); a press is matched to the same press in the
// program's own events by its key and time.
class TDisplayKeymapWatch {
public:
  virtual ~TDisplayKeymapWatch() = default;
  // Presses on the display window Window (an SDL_Window*) are seen from now on.
  virtual void Watch(void* Window) = 0;
  // Message is the display library's window-system message (an SDL_SysWMmsg*), which it passes
  // on for each X event of the program's connection before it translates the event. true for the press of a spare key (a key without characters
  // when the watch began) whose characters were seen: *Text is what it typed when it was pressed
  // (empty: nothing), and the library's text for that press is to be dropped. false for any
  // other event, and for a press the watch could not place (its text is the library's then).
  virtual bool TextOf(const void* Message, std::string* Text) = 0;
  // The presses whose text the watch could not place (the map changed again before it was read).
  virtual int Unplaced() const = 0;
};

// Starts the watch on the X connection of the display window Window (an SDL_Window*; GetWMInfo
// is the library's SDL_GetWindowWMInfo). Null when the window is not an X window or no second
// connection can be made.
std::unique_ptr<TDisplayKeymapWatch> StartDisplayKeymapWatch(void* Window, void* GetWMInfo);

// For tests: waits until the watch of this process has taken every event the server sent it
// before the call; false when there is no watch.
bool SettleDisplayKeymapWatch();

// Whether the watch of this process is handed the map changes and presses by the server's
// recording extension (false: it asks for the map at each change).
bool DisplayKeymapWatchRecords();
