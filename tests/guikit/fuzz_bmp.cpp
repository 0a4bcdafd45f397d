// libFuzzer entry for the BMP decoder: any input must decode or be refused without an
// out-of-bounds access, and an accepted image must respect the size limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "guikit/BmpDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  guikit::DecodedImage image;
  if (guikit::decodeBmp(data, size, image)) {
    if (image.width <= 0 || image.height <= 0 || image.width > guikit::kMaxBitmapSide ||
        image.height > guikit::kMaxBitmapSide ||
        image.pixels.size() != std::size_t(image.width) * std::size_t(image.height)) {
      std::abort();
    }
  } else if (!image.pixels.empty()) {
    std::abort();
  }
  return 0;
}
