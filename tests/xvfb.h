// A virtual X server for the tests that need a screen: started on a display
// number it picks itself, named in DISPLAY, stopped when the process ends.
#ifndef VLW7_TESTS_XVFB_H
#define VLW7_TESTS_XVFB_H

#include <string>

namespace vt {

// Starts Xvfb with one 1024x768 screen and sets DISPLAY to it. Returns the
// display's name, or "" after saying on standard error why it cannot.
std::string start_virtual_display();

// Runs xdotool with `arguments` on that display; true when it succeeded.
bool xdotool(const std::string &arguments);

}  // namespace vt

#endif  // VLW7_TESTS_XVFB_H
