/*
 * Opens the default display; a failed open leaves null, which ok() reports.
 */
#include "x_connection.hpp"

#include <X11/Xlib.h>

namespace quorvane::test {

XConnection::XConnection() : display_(XOpenDisplay(nullptr)) {}

void XConnection::Close::operator()(_XDisplay* display) const { XCloseDisplay(display); }

}  // namespace quorvane::test
