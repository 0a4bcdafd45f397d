// The pointer through XTest, apart from the rest of the helpers: a test linked
// with them that never moves the pointer needs no XTest.
#include "tests/support/X11TestHost.h"

#include <X11/extensions/XTest.h>

namespace qe::test {

void movePointer(Display* display, Window window, int x, int y) {
  int rootX = 0, rootY = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY,
                        &child);
  XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
  XSync(display, False);
}

void pressButton(Display* display, unsigned number, bool down) {
  XTestFakeButtonEvent(display, number, down ? True : False, CurrentTime);
  XSync(display, False);
}

}  // namespace qe::test
