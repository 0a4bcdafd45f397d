/*
 * Streams a cairo surface as PNG into an open descriptor. Cairo hands each encoded chunk to a
 * callback, which shares a small struct with the caller so that errno outlives cairo's own,
 * coarser status.
 */
#include "tools/render/PngFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace render {
namespace {

// Where the PNG goes, and why the write failed (errno), for the message.
struct PngTarget {
  int descriptor;
  int failure = 0;
};

cairo_status_t writeToDescriptor(void* closure, const unsigned char* data, unsigned int length) {
  auto* target = static_cast<PngTarget*>(closure);
  // A write may take only part of the chunk, so the loop advances until nothing is left.
  while (length > 0) {
    const ssize_t written = write(target->descriptor, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      target->failure = errno;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    data += written;
    length -= static_cast<unsigned int>(written);
  }
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool writePng(cairo_surface_t* surface, int descriptor, const std::string& name, std::string& error) {
  PngTarget target{descriptor};
  const cairo_status_t status = cairo_surface_write_to_png_stream(surface, writeToDescriptor, &target);
  if (status == CAIRO_STATUS_SUCCESS) return true;
  // A failure of 0 means that no write failed, so cairo's status text gives the cause.
  error = "cannot write " + name + ": " +
          (target.failure ? std::strerror(target.failure) : cairo_status_to_string(status));
  return false;
}

}  // namespace render
