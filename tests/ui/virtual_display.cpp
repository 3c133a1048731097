// SPDX-License-Identifier: GPL-3.0-or-later
#include "virtual_display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>

namespace kalendo {

namespace {

::Display* Native(void* display) { return static_cast<::Display*>(display); }

}  // namespace

VirtualDisplay::VirtualDisplay() {
  server_.setProgram(QStandardPaths::findExecutable(QStringLiteral("Xvfb")));
  if (server_.program().isEmpty()) return;
  // -displayfd 1: the server picks a free display number and writes it to standard output.
  server_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"),
                        QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
  server_.setStandardErrorFile(QProcess::nullDevice());
  server_.start();
  QByteArray number;
  while (!number.endsWith('\n') && server_.waitForReadyRead(10000)) number += server_.readAll();
  if (!number.trimmed().isEmpty()) name_ = ":" + number.trimmed();
}

VirtualDisplay::~VirtualDisplay() {
  if (display_ != nullptr) XCloseDisplay(Native(display_));
  server_.terminate();
  server_.waitForFinished(10000);
}

bool VirtualDisplay::Connect() {
  display_ = XOpenDisplay(name_.constData());
  return display_ != nullptr;
}

VirtualDisplay::Window VirtualDisplay::FindWindow(const QString& title) {
  ::Display* display = Native(display_);
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
    return 0;
  }
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, children[i], &attributes) == 0 ||
        attributes.map_state != IsViewable) {
      continue;
    }
    XTextProperty name{};
    if (XGetWMName(display, children[i], &name) != 0 && name.value != nullptr) {
      if (QString::fromUtf8(reinterpret_cast<const char*>(name.value)) == title) {
        found = children[i];
      }
      XFree(name.value);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

VirtualDisplay::Window VirtualDisplay::WaitForWindow(const QString& title) {
  for (int attempt = 0; attempt < 300; ++attempt) {
    if (const Window window = FindWindow(title); window != 0) return window;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

void VirtualDisplay::Close(Window window) {
  ::Display* display = Native(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

}  // namespace kalendo
