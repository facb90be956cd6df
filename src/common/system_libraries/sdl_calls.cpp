// Written by scripts/system_library_calls.py from the installed headers: each function
// looks its real one up in the library on its first call (system_library.h).

#include "common/system_libraries/system_library.h"

#include <SDL.h>
#include <SDL_syswm.h>

extern "C" {

// This definition takes the C name that the SDL header declares, so callers link against it and
// need no change. SDL_DelEventWatch must later be given the same callback and pointer to undo the
// registration.
void SDL_AddEventWatch(SDL_EventFilter a0, void * a1) {
  // A function-local static is initialised once, on the first call, and C++ makes concurrent first
  // callers wait for that one lookup. decltype takes the pointer type from the header's
  // declaration, so the cast follows the header. The string is not checked by the compiler: a
  // misspelt name builds and then aborts the process on the first call.
  static const auto real = reinterpret_cast<decltype(&SDL_AddEventWatch)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_AddEventWatch"));
  // C++ lets a void function return a void expression, so void and value-returning wrappers can
  // share one shape.
  return real(a0, a1);
}

int SDL_CaptureMouse(SDL_bool a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_CaptureMouse)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_CaptureMouse"));
  return real(a0);
}

// Closing waits for the audio callback to finish, so the caller must not hold a lock that the
// callback also takes.
void SDL_CloseAudioDevice(SDL_AudioDeviceID a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_CloseAudioDevice)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_CloseAudioDevice"));
  return real(a0);
}

// a1 and a2 are the hot spot and must lie inside the surface. The result is null on failure and is
// otherwise released with SDL_FreeCursor; the surface remains the caller's to free.
SDL_Cursor * SDL_CreateColorCursor(SDL_Surface * a0, int a1, int a2) {
  static const auto real = reinterpret_cast<decltype(&SDL_CreateColorCursor)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_CreateColorCursor"));
  return real(a0, a1, a2);
}

// The integers are width, height and depth, in that order, and a4 is the pixel format. Null means
// failure; otherwise SDL_FreeSurface releases the result.
SDL_Surface * SDL_CreateRGBSurfaceWithFormat(Uint32 a0, int a1, int a2, int a3, Uint32 a4) {
  static const auto real = reinterpret_cast<decltype(&SDL_CreateRGBSurfaceWithFormat)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_CreateRGBSurfaceWithFormat"));
  return real(a0, a1, a2, a3, a4);
}

// Null means failure, for example when the video driver has no such shape. The result goes back
// through SDL_FreeCursor.
SDL_Cursor * SDL_CreateSystemCursor(SDL_SystemCursor a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_CreateSystemCursor)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_CreateSystemCursor"));
  return real(a0);
}

// a1 and a2 are the position, a3 and a4 the size; all four are plain ints, so swapped arguments
// still compile. SDL reports its own failure as null, but a library that cannot be loaded aborts
// in the lookup before null could be returned.
SDL_Window * SDL_CreateWindow(const char * a0, int a1, int a2, int a3, int a4, Uint32 a5) {
  static const auto real = reinterpret_cast<decltype(&SDL_CreateWindow)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_CreateWindow"));
  return real(a0, a1, a2, a3, a4, a5);
}

// Removal matches on both the callback and the pointer. If either differs from what
// SDL_AddEventWatch was given, the watch stays registered and keeps being called.
void SDL_DelEventWatch(SDL_EventFilter a0, void * a1) {
  static const auto real = reinterpret_cast<decltype(&SDL_DelEventWatch)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_DelEventWatch"));
  return real(a0, a1);
}

// Every copy of the pointer dangles after this. A GL context created for the window is not deleted
// with it and needs its own SDL_GL_DeleteContext.
void SDL_DestroyWindow(SDL_Window * a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_DestroyWindow)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_DestroyWindow"));
  return real(a0);
}

// The result is the state from before the call, so a caller can switch an event type off for a
// while and then put the old state back.
Uint8 SDL_EventState(Uint32 a0, int a1) {
  static const auto real = reinterpret_cast<decltype(&SDL_EventState)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_EventState"));
  return real(a0, a1);
}

// This entry point is newer than most of SDL's window calls. Opening the library does not prove
// that it is there: with an older SDL the load succeeds and the first call here aborts.
int SDL_FlashWindow(SDL_Window * a0, SDL_FlashOperation a1) {
  static const auto real = reinterpret_cast<decltype(&SDL_FlashWindow)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_FlashWindow"));
  return real(a0, a1);
}

// Both ends of the type range are included, so passing the same value twice drops one type. Only
// events already in the queue go; SDL_PumpEvents first brings in those still waiting in the
// system.
void SDL_FlushEvents(Uint32 a0, Uint32 a1) {
  static const auto real = reinterpret_cast<decltype(&SDL_FlushEvents)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_FlushEvents"));
  return real(a0, a1);
}

// Meant for cursors from the two create functions. The one SDL_GetCursor returns is not a new
// copy, so freeing it would take the cursor away from whoever made it.
void SDL_FreeCursor(SDL_Cursor * a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_FreeCursor)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_FreeCursor"));
  return real(a0);
}

// Surfaces are reference counted: the pixels go away only when the last reference is dropped.
void SDL_FreeSurface(SDL_Surface * a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_FreeSurface)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_FreeSurface"));
  return real(a0);
}

// The new context also becomes current on the calling thread, replacing the one that was. Code
// that shares a thread with other GL users should save the old pair first and restore it through
// SDL_GL_MakeCurrent.
SDL_GLContext SDL_GL_CreateContext(SDL_Window * a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_GL_CreateContext)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GL_CreateContext"));
  return real(a0);
}

void SDL_GL_DeleteContext(SDL_GLContext a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_GL_DeleteContext)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GL_DeleteContext"));
  return real(a0);
}

// Null when the calling thread has no current context. Together with SDL_GL_GetCurrentWindow it
// gives the pair that SDL_GL_MakeCurrent needs to restore the earlier state.
SDL_GLContext SDL_GL_GetCurrentContext() {
  static const auto real = reinterpret_cast<decltype(&SDL_GL_GetCurrentContext)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GL_GetCurrentContext"));
  return real();
}

SDL_Window * SDL_GL_GetCurrentWindow() {
  static const auto real = reinterpret_cast<decltype(&SDL_GL_GetCurrentWindow)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GL_GetCurrentWindow"));
  return real();
}

// The size is in pixels, while SDL_GetWindowSize answers in screen coordinates. On a display
// scaled by 2, an 800 by 600 window can report 1600 by 1200 here, which is the size a GL viewport
// needs.
void SDL_GL_GetDrawableSize(SDL_Window * a0, int * a1, int * a2) {
  static const auto real = reinterpret_cast<decltype(&SDL_GL_GetDrawableSize)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GL_GetDrawableSize"));
  return real(a0, a1, a2);
}

// Two lookups are involved. The static keeps only the address of SDL's own resolver; the GL
// function named by a0 is asked for again on each call, so callers should keep the result. A
// non-null answer does not prove that the driver supports the function.
void * SDL_GL_GetProcAddress(const char * a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_GL_GetProcAddress)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GL_GetProcAddress"));
  return real(a0);
}

// The binding belongs to the calling thread. Passing a null context releases the current one,
// which is needed before another thread can take it.
int SDL_GL_MakeCurrent(SDL_Window * a0, SDL_GLContext a1) {
  static const auto real = reinterpret_cast<decltype(&SDL_GL_MakeCurrent)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GL_MakeCurrent"));
  return real(a0, a1);
}

// Attributes must be set before SDL_CreateWindow, because the window's pixel format is chosen
// there. Setting them later does not change an existing window.
int SDL_GL_SetAttribute(SDL_GLattr a0, int a1) {
  static const auto real = reinterpret_cast<decltype(&SDL_GL_SetAttribute)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GL_SetAttribute"));
  return real(a0, a1);
}

// 0 swaps at once, 1 waits for the vertical retrace and -1 asks for adaptive sync, which may be
// refused. It acts on the current context, so one must be current first.
int SDL_GL_SetSwapInterval(int a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_GL_SetSwapInterval)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GL_SetSwapInterval"));
  return real(a0);
}

// With a non-zero swap interval this may block until the next retrace, so it can pace the thread
// that calls it.
void SDL_GL_SwapWindow(SDL_Window * a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_GL_SwapWindow)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GL_SwapWindow"));
  return real(a0);
}

// Sticks run from -32768 to 32767 and triggers from 0 to 32767. Dividing by 32767 turns the lowest
// stick value into about -1.00003, so scaled values need a clamp. Failure also reads as 0, the
// same as a stick at rest.
Sint16 SDL_GameControllerGetAxis(SDL_GameController * a0, SDL_GameControllerAxis a1) {
  static const auto real = reinterpret_cast<decltype(&SDL_GameControllerGetAxis)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GameControllerGetAxis"));
  return real(a0, a1);
}

Uint8 SDL_GameControllerGetButton(SDL_GameController * a0, SDL_GameControllerButton a1) {
  static const auto real = reinterpret_cast<decltype(&SDL_GameControllerGetButton)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GameControllerGetButton"));
  return real(a0, a1);
}

// a0 is a position in the current device list, not a lasting id, and may mean another device after
// one is plugged in or removed. Null means failure.
SDL_GameController * SDL_GameControllerOpen(int a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_GameControllerOpen)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GameControllerOpen"));
  return real(a0);
}

// The caller owns the returned string and must release it with SDL_free. Failure gives an empty
// string instead of null, so it looks the same as an empty clipboard.
char * SDL_GetClipboardText() {
  static const auto real = reinterpret_cast<decltype(&SDL_GetClipboardText)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GetClipboardText"));
  return real();
}

// Null until the video subsystem has been initialised. The string belongs to SDL and must not be
// freed.
const char * SDL_GetCurrentVideoDriver() {
  static const auto real = reinterpret_cast<decltype(&SDL_GetCurrentVideoDriver)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GetCurrentVideoDriver"));
  return real();
}

SDL_Cursor * SDL_GetCursor() {
  static const auto real = reinterpret_cast<decltype(&SDL_GetCursor)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GetCursor"));
  return real();
}

// The rectangle is in the shared desktop space, so its origin is often not zero: a display to the
// right of one 1920 wide can start at x = 1920. The rectangle holds valid data only when the
// result is 0.
int SDL_GetDisplayBounds(int a0, SDL_Rect * a1) {
  static const auto real = reinterpret_cast<decltype(&SDL_GetDisplayBounds)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GetDisplayBounds"));
  return real(a0, a1);
}

const char * SDL_GetDisplayName(int a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_GetDisplayName)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GetDisplayName"));
  return real(a0);
}

// Leaves out space that the desktop reserves, such as panels, so the rectangle can be smaller than
// the one from SDL_GetDisplayBounds.
int SDL_GetDisplayUsableBounds(int a0, SDL_Rect * a1) {
  static const auto real = reinterpret_cast<decltype(&SDL_GetDisplayUsableBounds)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GetDisplayUsableBounds"));
  return real(a0, a1);
}

// A successful SDL call does not clear an older message, so check the failing call's return value
// before reading this. A failed library lookup never appears here, since it ends the process.
const char * SDL_GetError() {
  static const auto real = reinterpret_cast<decltype(&SDL_GetError)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GetError"));
  return real();
}

// Coordinates are relative to the desktop, unlike those of SDL_GetMouseState, and are asked from
// the system instead of taken from handled events. Either pointer may be null.
Uint32 SDL_GetGlobalMouseState(int * a0, int * a1) {
  static const auto real = reinterpret_cast<decltype(&SDL_GetGlobalMouseState)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GetGlobalMouseState"));
  return real(a0, a1);
}

// Null when none of this program's windows has the keyboard, so callers must test the result
// before using it.
SDL_Window * SDL_GetKeyboardFocus() {
  static const auto real = reinterpret_cast<decltype(&SDL_GetKeyboardFocus)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GetKeyboardFocus"));
  return real();
}

SDL_Keymod SDL_GetModState() {
  static const auto real = reinterpret_cast<decltype(&SDL_GetModState)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GetModState"));
  return real();
}

SDL_Window * SDL_GetMouseFocus() {
  static const auto real = reinterpret_cast<decltype(&SDL_GetMouseFocus)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GetMouseFocus"));
  return real();
}

// Coordinates are relative to the focused window and only as fresh as the last event pump. The
// result is a bit mask in which button n is bit n - 1: the right button, number 3, shows up as 4.
Uint32 SDL_GetMouseState(int * a0, int * a1) {
  static const auto real = reinterpret_cast<decltype(&SDL_GetMouseState)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GetMouseState"));
  return real(a0, a1);
}

// Valid display indexes run from 0 to one below the result. A negative result is an error, so a
// loop bound should stay signed.
int SDL_GetNumVideoDisplays() {
  static const auto real = reinterpret_cast<decltype(&SDL_GetNumVideoDisplays)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GetNumVideoDisplays"));
  return real();
}

// One reading means nothing alone; subtract two and divide by SDL_GetPerformanceFrequency. At
// 1,000,000,000 ticks per second a difference of 3,000,000 is 3 ms. The lookup on the first call
// finishes before the counter is read.
Uint64 SDL_GetPerformanceCounter() {
  static const auto real = reinterpret_cast<decltype(&SDL_GetPerformanceCounter)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GetPerformanceCounter"));
  return real();
}

Uint64 SDL_GetPerformanceFrequency() {
  static const auto real = reinterpret_cast<decltype(&SDL_GetPerformanceFrequency)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GetPerformanceFrequency"));
  return real();
}

// The outputs come in the order top, left, bottom, right. All are int pointers, so a wrong order
// compiles silently.
int SDL_GetWindowBordersSize(SDL_Window * a0, int * a1, int * a2, int * a3, int * a4) {
  static const auto real = reinterpret_cast<decltype(&SDL_GetWindowBordersSize)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GetWindowBordersSize"));
  return real(a0, a1, a2, a3, a4);
}

int SDL_GetWindowDisplayIndex(SDL_Window * a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_GetWindowDisplayIndex)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GetWindowDisplayIndex"));
  return real(a0);
}

Uint32 SDL_GetWindowFlags(SDL_Window * a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_GetWindowFlags)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GetWindowFlags"));
  return real(a0);
}

// Events carry a window id instead of a pointer. The window may be destroyed while its events are
// still queued, in which case this returns null and the event should be dropped.
SDL_Window * SDL_GetWindowFromID(Uint32 a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_GetWindowFromID)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GetWindowFromID"));
  return real(a0);
}

Uint32 SDL_GetWindowID(SDL_Window * a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_GetWindowID)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GetWindowID"));
  return real(a0);
}

void SDL_GetWindowPosition(SDL_Window * a0, int * a1, int * a2) {
  static const auto real = reinterpret_cast<decltype(&SDL_GetWindowPosition)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GetWindowPosition"));
  return real(a0, a1, a2);
}

void SDL_GetWindowSize(SDL_Window * a0, int * a1, int * a2) {
  static const auto real = reinterpret_cast<decltype(&SDL_GetWindowSize)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GetWindowSize"));
  return real(a0, a1, a2);
}

const char * SDL_GetWindowTitle(SDL_Window * a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_GetWindowTitle)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GetWindowTitle"));
  return real(a0);
}

// The caller must fill in the version field of a1 with SDL_VERSION before the call, as SDL uses it
// to judge the structure's layout. The other fields are usable only when the result is SDL_TRUE.
SDL_bool SDL_GetWindowWMInfo(SDL_Window * a0, SDL_SysWMinfo * a1) {
  static const auto real = reinterpret_cast<decltype(&SDL_GetWindowWMInfo)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_GetWindowWMInfo"));
  return real(a0, a1);
}

// Subsystems are counted: each successful call needs its own SDL_QuitSubSystem, and only the last
// one shuts the subsystem down.
int SDL_InitSubSystem(Uint32 a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_InitSubSystem)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_InitSubSystem"));
  return real(a0);
}

void SDL_MaximizeWindow(SDL_Window * a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_MaximizeWindow)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_MaximizeWindow"));
  return real(a0);
}

// Returns 0 on failure, unlike the calls where 0 means success. The device starts paused, so
// nothing plays until SDL_PauseAudioDevice is called with 0. a4 lists which properties may differ
// from the request; when it is not 0, read the format from a3.
SDL_AudioDeviceID SDL_OpenAudioDevice(const char * a0, int a1, const SDL_AudioSpec * a2, SDL_AudioSpec * a3, int a4) {
  static const auto real = reinterpret_cast<decltype(&SDL_OpenAudioDevice)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_OpenAudioDevice"));
  return real(a0, a1, a2, a3, a4);
}

// A non-zero a1 pauses and 0 starts playback.
void SDL_PauseAudioDevice(SDL_AudioDeviceID a0, int a1) {
  static const auto real = reinterpret_cast<decltype(&SDL_PauseAudioDevice)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_PauseAudioDevice"));
  return real(a0, a1);
}

// This does not pump, so it sees only events already queued. Depending on a2 it adds events,
// copies them or removes them; the result is a count, or negative on error.
int SDL_PeepEvents(SDL_Event * a0, int a1, SDL_eventaction a2, Uint32 a3, Uint32 a4) {
  static const auto real = reinterpret_cast<decltype(&SDL_PeepEvents)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_PeepEvents"));
  return real(a0, a1, a2, a3, a4);
}

// Pumps the system's events as well, so it belongs on the thread that set up video. With a null
// pointer it only tells whether an event is waiting and leaves that event in the queue.
int SDL_PollEvent(SDL_Event * a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_PollEvent)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_PollEvent"));
  return real(a0);
}

void SDL_PumpEvents() {
  static const auto real = reinterpret_cast<decltype(&SDL_PumpEvents)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_PumpEvents"));
  return real();
}

// The event is copied into the queue, but memory that its user pointers refer to is not, so that
// memory must live until the event is handled. It may be called from other threads, which makes it
// a way to wake one blocked in SDL_WaitEvent.
int SDL_PushEvent(SDL_Event * a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_PushEvent)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_PushEvent"));
  return real(a0);
}

void SDL_QuitSubSystem(Uint32 a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_QuitSubSystem)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_QuitSubSystem"));
  return real(a0);
}

void SDL_RaiseWindow(SDL_Window * a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_RaiseWindow)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_RaiseWindow"));
  return real(a0);
}

// Reserves a run of types and returns the first: asking for 3 and getting 0x8000 gives 0x8000 to
// 0x8002. Failure is the largest Uint32 value, not 0.
Uint32 SDL_RegisterEvents(int a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_RegisterEvents)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_RegisterEvents"));
  return real(a0);
}

void SDL_RestoreWindow(SDL_Window * a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_RestoreWindow)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_RestoreWindow"));
  return real(a0);
}

int SDL_SetClipboardText(const char * a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_SetClipboardText)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_SetClipboardText"));
  return real(a0);
}

void SDL_SetCursor(SDL_Cursor * a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_SetCursor)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_SetCursor"));
  return real(a0);
}

// Many hints are read only when a subsystem starts or a window is created, so set them before
// that. An environment variable for the same hint takes priority, and the call then returns
// SDL_FALSE.
SDL_bool SDL_SetHint(const char * a0, const char * a1) {
  static const auto real = reinterpret_cast<decltype(&SDL_SetHint)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_SetHint"));
  return real(a0, a1);
}

// A flag value of 0 returns the window to windowed mode.
int SDL_SetWindowFullscreen(SDL_Window * a0, Uint32 a1) {
  static const auto real = reinterpret_cast<decltype(&SDL_SetWindowFullscreen)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_SetWindowFullscreen"));
  return real(a0, a1);
}

void SDL_SetWindowMaximumSize(SDL_Window * a0, int a1, int a2) {
  static const auto real = reinterpret_cast<decltype(&SDL_SetWindowMaximumSize)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_SetWindowMaximumSize"));
  return real(a0, a1, a2);
}

void SDL_SetWindowMinimumSize(SDL_Window * a0, int a1, int a2) {
  static const auto real = reinterpret_cast<decltype(&SDL_SetWindowMinimumSize)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_SetWindowMinimumSize"));
  return real(a0, a1, a2);
}

void SDL_SetWindowPosition(SDL_Window * a0, int a1, int a2) {
  static const auto real = reinterpret_cast<decltype(&SDL_SetWindowPosition)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_SetWindowPosition"));
  return real(a0, a1, a2);
}

void SDL_SetWindowSize(SDL_Window * a0, int a1, int a2) {
  static const auto real = reinterpret_cast<decltype(&SDL_SetWindowSize)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_SetWindowSize"));
  return real(a0, a1, a2);
}

void SDL_SetWindowTitle(SDL_Window * a0, const char * a1) {
  static const auto real = reinterpret_cast<decltype(&SDL_SetWindowTitle)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_SetWindowTitle"));
  return real(a0, a1);
}

// 1 shows the cursor, 0 hides it and -1 only asks for the current state.
int SDL_ShowCursor(int a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_ShowCursor)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_ShowCursor"));
  return real(a0);
}

// Blocks until the user answers. a1 receives the id of the chosen button, or -1 if the box was
// closed without one.
int SDL_ShowMessageBox(const SDL_MessageBoxData * a0, int * a1) {
  static const auto real = reinterpret_cast<decltype(&SDL_ShowMessageBox)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_ShowMessageBox"));
  return real(a0, a1);
}

// SDL allows this before any initialisation, so it can report start-up errors. It cannot report
// that SDL itself is missing, because this wrapper would abort first.
int SDL_ShowSimpleMessageBox(Uint32 a0, const char * a1, const char * a2, SDL_Window * a3) {
  static const auto real = reinterpret_cast<decltype(&SDL_ShowSimpleMessageBox)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_ShowSimpleMessageBox"));
  return real(a0, a1, a2, a3);
}

void SDL_ShowWindow(SDL_Window * a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_ShowWindow)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_ShowWindow"));
  return real(a0);
}

int SDL_WaitEvent(SDL_Event * a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_WaitEvent)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_WaitEvent"));
  return real(a0);
}

// The timeout is in milliseconds. 0 is returned both when time runs out and on error, so it does
// not tell them apart.
int SDL_WaitEventTimeout(SDL_Event * a0, int a1) {
  static const auto real = reinterpret_cast<decltype(&SDL_WaitEventTimeout)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_WaitEventTimeout"));
  return real(a0, a1);
}

// The move also produces a mouse motion event, so a handler that warps on motion can feed itself.
void SDL_WarpMouseInWindow(SDL_Window * a0, int a1, int a2) {
  static const auto real = reinterpret_cast<decltype(&SDL_WarpMouseInWindow)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_WarpMouseInWindow"));
  return real(a0, a1, a2);
}

// A mask of 0 asks about every subsystem; otherwise only the given bits are reported.
Uint32 SDL_WasInit(Uint32 a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_WasInit)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_WasInit"));
  return real(a0);
}

// Memory that SDL handed out, such as clipboard text, has to return through SDL's own allocator,
// which need not be the program's free.
void SDL_free(void * a0) {
  static const auto real = reinterpret_cast<decltype(&SDL_free)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sdl, "SDL_free"));
  return real(a0);
}

}  // extern "C"
