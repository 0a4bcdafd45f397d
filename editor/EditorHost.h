// What the editor needs of whatever hosts it: a plug-in format's adapter
// implements this in a few lines, over its own effect and host.
//
// Threads: every call comes from the GUI thread that drives the editor.
#pragma once

#include <cstddef>
#include <cstring>

namespace editor {

class EditorHost {
 public:
  virtual ~EditorHost() = default;

  // A control's starting value, normalised.
  virtual float parameterValue(int index) = 0;
  // A knob drag or a light click: begin, each value, end. The host may
  // answer any of these by closing the editor or the whole plug-in.
  virtual void beginEdit(int index) = 0;
  virtual void performEdit(int index, float normalised) = 0;
  virtual void endEdit(int index) = 0;
  // The text a value display shows: display text and label (kDisplayTextSize bytes).
  virtual void displayText(int index, char* text) = 0;
  // During a drag, the host's own event loop gets no turn: it is given one
  // here, at most every 50 ms.
  virtual void idleHost() = 0;
  // The editor's window is now this many device pixels wide and high (its
  // scale changed): the host may resize the window it gave. False when the
  // host cannot or will not.
  virtual bool resizeWindow(int width, int height) {
    (void)width;
    (void)height;
    return false;
  }

  // Brackets each call of the editor into the host (see Hold), so that a
  // host that closes the plug-in inside such a call can leave the deletion
  // to the end of the bracket. After release the host may be gone.
  virtual void hold() {}
  virtual void release() {}

  class Hold {
   public:
    explicit Hold(EditorHost& host) : host_(host) { host_.hold(); }
    ~Hold() { host_.release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    EditorHost& host_;
  };
};

inline constexpr std::size_t kDisplayTextSize = 256;

// Appends a label to a display text in a kDisplayTextSize buffer, as the value
// displays show it ("12.50" and " ms").
inline void appendLabel(char* text, const char* label) {
  const std::size_t length = ::strnlen(text, kDisplayTextSize - 1);
  const std::size_t room = kDisplayTextSize - 1 - length;
  std::size_t labelLength = std::strlen(label);
  if (labelLength > room) labelLength = room;
  std::memcpy(text + length, label, labelLength);
  text[length + labelLength] = 0;
}

}  // namespace editor
