// The VST 3 binary interface: IBStream, the host's byte stream that state is
// saved into and restored from.
#pragma once

#include "formats/vst3/Base.h"

namespace vst3 {

enum IStreamSeekMode : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };

class IBStream : public FUnknown {
 public:
  // Each answers kResultOk, with the count of bytes moved where asked for (the
  // count pointers may be null); reading at the end is not an error.
  virtual tresult QV3_API read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
  virtual tresult QV3_API write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
  virtual tresult QV3_API seek(int64 pos, int32 mode, int64* result) = 0;
  virtual tresult QV3_API tell(int64* pos) = 0;
  static constexpr Uid iid = makeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

 protected:
  ~IBStream() = default;
};

}  // namespace vst3
