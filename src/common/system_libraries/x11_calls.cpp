// Written by scripts/system_library_calls.py from the installed headers: each function
// looks its real one up in the library on its first call (system_library.h).

#include "common/system_libraries/system_library.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>

extern "C" {

int XChangeProperty(Display * a0, Window a1, Atom a2, Atom a3, int a4, int a5, const unsigned char * a6, int a7) {
  static const auto real = reinterpret_cast<decltype(&XChangeProperty)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XChangeProperty"));
  return real(a0, a1, a2, a3, a4, a5, a6, a7);
}

int XClearWindow(Display * a0, Window a1) {
  static const auto real = reinterpret_cast<decltype(&XClearWindow)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XClearWindow"));
  return real(a0, a1);
}

int XCloseDisplay(Display * a0) {
  static const auto real = reinterpret_cast<decltype(&XCloseDisplay)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XCloseDisplay"));
  return real(a0);
}

int XConvertSelection(Display * a0, Atom a1, Atom a2, Atom a3, Window a4, Time a5) {
  static const auto real = reinterpret_cast<decltype(&XConvertSelection)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XConvertSelection"));
  return real(a0, a1, a2, a3, a4, a5);
}

Cursor XCreateFontCursor(Display * a0, unsigned int a1) {
  static const auto real = reinterpret_cast<decltype(&XCreateFontCursor)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XCreateFontCursor"));
  return real(a0, a1);
}

Window XCreateSimpleWindow(Display * a0, Window a1, int a2, int a3, unsigned int a4, unsigned int a5, unsigned int a6, long unsigned int a7, long unsigned int a8) {
  static const auto real = reinterpret_cast<decltype(&XCreateSimpleWindow)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XCreateSimpleWindow"));
  return real(a0, a1, a2, a3, a4, a5, a6, a7, a8);
}

Window XCreateWindow(Display * a0, Window a1, int a2, int a3, unsigned int a4, unsigned int a5, unsigned int a6, int a7, unsigned int a8, Visual * a9, long unsigned int a10, XSetWindowAttributes * a11) {
  static const auto real = reinterpret_cast<decltype(&XCreateWindow)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XCreateWindow"));
  return real(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11);
}

int XDefineCursor(Display * a0, Window a1, Cursor a2) {
  static const auto real = reinterpret_cast<decltype(&XDefineCursor)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XDefineCursor"));
  return real(a0, a1, a2);
}

int XDeleteProperty(Display * a0, Window a1, Atom a2) {
  static const auto real = reinterpret_cast<decltype(&XDeleteProperty)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XDeleteProperty"));
  return real(a0, a1, a2);
}

int XDestroyWindow(Display * a0, Window a1) {
  static const auto real = reinterpret_cast<decltype(&XDestroyWindow)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XDestroyWindow"));
  return real(a0, a1);
}

int XFlush(Display * a0) {
  static const auto real = reinterpret_cast<decltype(&XFlush)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XFlush"));
  return real(a0);
}

int XFree(void * a0) {
  static const auto real = reinterpret_cast<decltype(&XFree)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XFree"));
  return real(a0);
}

int XFreeCursor(Display * a0, Cursor a1) {
  static const auto real = reinterpret_cast<decltype(&XFreeCursor)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XFreeCursor"));
  return real(a0, a1);
}

void XFreeEventData(Display * a0, XGenericEventCookie * a1) {
  static const auto real = reinterpret_cast<decltype(&XFreeEventData)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XFreeEventData"));
  return real(a0, a1);
}

int XGetEventData(Display * a0, XGenericEventCookie * a1) {
  static const auto real = reinterpret_cast<decltype(&XGetEventData)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XGetEventData"));
  return real(a0, a1);
}

XImage * XGetImage(Display * a0, Drawable a1, int a2, int a3, unsigned int a4, unsigned int a5, long unsigned int a6, int a7) {
  static const auto real = reinterpret_cast<decltype(&XGetImage)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XGetImage"));
  return real(a0, a1, a2, a3, a4, a5, a6, a7);
}

int XGetWMName(Display * a0, Window a1, XTextProperty * a2) {
  static const auto real = reinterpret_cast<decltype(&XGetWMName)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XGetWMName"));
  return real(a0, a1, a2);
}

int XGetWindowAttributes(Display * a0, Window a1, XWindowAttributes * a2) {
  static const auto real = reinterpret_cast<decltype(&XGetWindowAttributes)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XGetWindowAttributes"));
  return real(a0, a1, a2);
}

int XGetWindowProperty(Display * a0, Window a1, Atom a2, long int a3, long int a4, int a5, Atom a6, Atom * a7, int * a8, long unsigned int * a9, long unsigned int * a10, unsigned char ** a11) {
  static const auto real = reinterpret_cast<decltype(&XGetWindowProperty)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XGetWindowProperty"));
  return real(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11);
}

Atom XInternAtom(Display * a0, const char * a1, int a2) {
  static const auto real = reinterpret_cast<decltype(&XInternAtom)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XInternAtom"));
  return real(a0, a1, a2);
}

int XMapRaised(Display * a0, Window a1) {
  static const auto real = reinterpret_cast<decltype(&XMapRaised)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XMapRaised"));
  return real(a0, a1);
}

int XMapWindow(Display * a0, Window a1) {
  static const auto real = reinterpret_cast<decltype(&XMapWindow)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XMapWindow"));
  return real(a0, a1);
}

int XMoveWindow(Display * a0, Window a1, int a2, int a3) {
  static const auto real = reinterpret_cast<decltype(&XMoveWindow)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XMoveWindow"));
  return real(a0, a1, a2, a3);
}

int XNextEvent(Display * a0, XEvent * a1) {
  static const auto real = reinterpret_cast<decltype(&XNextEvent)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XNextEvent"));
  return real(a0, a1);
}

Display * XOpenDisplay(const char * a0) {
  static const auto real = reinterpret_cast<decltype(&XOpenDisplay)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XOpenDisplay"));
  return real(a0);
}

int XPending(Display * a0) {
  static const auto real = reinterpret_cast<decltype(&XPending)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XPending"));
  return real(a0);
}

int XQueryExtension(Display * a0, const char * a1, int * a2, int * a3, int * a4) {
  static const auto real = reinterpret_cast<decltype(&XQueryExtension)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XQueryExtension"));
  return real(a0, a1, a2, a3, a4);
}

int XQueryTree(Display * a0, Window a1, Window * a2, Window * a3, Window ** a4, unsigned int * a5) {
  static const auto real = reinterpret_cast<decltype(&XQueryTree)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XQueryTree"));
  return real(a0, a1, a2, a3, a4, a5);
}

int XResizeWindow(Display * a0, Window a1, unsigned int a2, unsigned int a3) {
  static const auto real = reinterpret_cast<decltype(&XResizeWindow)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XResizeWindow"));
  return real(a0, a1, a2, a3);
}

int XSendEvent(Display * a0, Window a1, int a2, long int a3, XEvent * a4) {
  static const auto real = reinterpret_cast<decltype(&XSendEvent)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XSendEvent"));
  return real(a0, a1, a2, a3, a4);
}

XErrorHandler XSetErrorHandler(XErrorHandler a0) {
  static const auto real = reinterpret_cast<decltype(&XSetErrorHandler)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XSetErrorHandler"));
  return real(a0);
}

XIOErrorHandler XSetIOErrorHandler(XIOErrorHandler a0) {
  static const auto real = reinterpret_cast<decltype(&XSetIOErrorHandler)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XSetIOErrorHandler"));
  return real(a0);
}

int XSetSelectionOwner(Display * a0, Atom a1, Window a2, Time a3) {
  static const auto real = reinterpret_cast<decltype(&XSetSelectionOwner)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XSetSelectionOwner"));
  return real(a0, a1, a2, a3);
}

int XSetWindowBackground(Display * a0, Window a1, long unsigned int a2) {
  static const auto real = reinterpret_cast<decltype(&XSetWindowBackground)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XSetWindowBackground"));
  return real(a0, a1, a2);
}

int XSync(Display * a0, int a1) {
  static const auto real = reinterpret_cast<decltype(&XSync)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XSync"));
  return real(a0, a1);
}

int XTranslateCoordinates(Display * a0, Window a1, Window a2, int a3, int a4, int * a5, int * a6, Window * a7) {
  static const auto real = reinterpret_cast<decltype(&XTranslateCoordinates)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XTranslateCoordinates"));
  return real(a0, a1, a2, a3, a4, a5, a6, a7);
}

int XUndefineCursor(Display * a0, Window a1) {
  static const auto real = reinterpret_cast<decltype(&XUndefineCursor)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XUndefineCursor"));
  return real(a0, a1);
}

int XWarpPointer(Display * a0, Window a1, Window a2, int a3, int a4, unsigned int a5, unsigned int a6, int a7, int a8) {
  static const auto real = reinterpret_cast<decltype(&XWarpPointer)>(
      quoril::system_library_symbol(quoril::SystemLibrary::X11, "XWarpPointer"));
  return real(a0, a1, a2, a3, a4, a5, a6, a7, a8);
}

void XIFreeDeviceInfo(XIDeviceInfo * a0) {
  static const auto real = reinterpret_cast<decltype(&XIFreeDeviceInfo)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Xi, "XIFreeDeviceInfo"));
  return real(a0);
}

XIDeviceInfo * XIQueryDevice(Display * a0, int a1, int * a2) {
  static const auto real = reinterpret_cast<decltype(&XIQueryDevice)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Xi, "XIQueryDevice"));
  return real(a0, a1, a2);
}

int XIQueryVersion(Display * a0, int * a1, int * a2) {
  static const auto real = reinterpret_cast<decltype(&XIQueryVersion)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Xi, "XIQueryVersion"));
  return real(a0, a1, a2);
}

int XISelectEvents(Display * a0, Window a1, XIEventMask * a2, int a3) {
  static const auto real = reinterpret_cast<decltype(&XISelectEvents)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Xi, "XISelectEvents"));
  return real(a0, a1, a2, a3);
}

}  // extern "C"
