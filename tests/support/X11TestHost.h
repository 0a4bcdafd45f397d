// Helpers for tests that play a host on a real X server: the host's top-level
// window, the children a plug-in put into it, the pointer moved and pressed
// through XTest, and what a window shows read back as pixels.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include <X11/Xlib.h>

namespace qe::test {

// A connection to the display named by DISPLAY, or null without one. A server
// that has just lost its last client resets and refuses connections for a
// moment: up to `attempts` tries, 50 ms apart.
Display* openDisplay(int attempts);

// A top-level window of the host at (x, y), mapped (and raised when `raise`),
// returned once the server has mapped it.
Window mapHostWindow(Display* display, int x, int y, int width, int height,
                     unsigned long background, bool raise);

// The child windows of `window`, after the requests so far have reached the server.
std::vector<Window> childrenOf(Display* display, Window window);

// Moves the pointer to (x, y) in `window`'s coordinates, through XTest (these two
// only where the tests are linked with XTest).
void movePointer(Display* display, Window window, int x, int y);
// Presses or releases pointer button `number`, through XTest.
void pressButton(Display* display, unsigned number, bool down);

// What `window` shows in its top-left width x height, as 0xRRGGBB row by row;
// empty when the server gives no image.
std::vector<std::uint32_t> windowPixels(Display* display, Window window, int width, int height);

// Runs `step` until `done` holds after it, for at most `limit`; whether it did.
bool stepUntil(const std::function<void()>& step, const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(3));

}  // namespace qe::test
