// What the Windows tests ask of the windows a plug-in's editor makes inside a
// window of theirs: the child windows, and the pixels one of them shows.
#pragma once

#include <cstdint>
#include <vector>

#include <windows.h>

namespace qe::test {

inline std::vector<HWND> childrenOf(HWND window) {
  std::vector<HWND> children;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM list) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  return children;
}

// The top-left width × height pixels `window` shows, as 0xRRGGBB row by row.
inline std::vector<std::uint32_t> windowPixels(HWND window, int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC memory = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  HDC source = GetDC(window);
  BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
  ReleaseDC(window, source);
  GdiFlush();
  const auto* data = static_cast<const std::uint32_t*>(bits);
  std::vector<std::uint32_t> pixels(data, data + std::size_t(width) * std::size_t(height));
  for (std::uint32_t& pixel : pixels) pixel &= 0xFFFFFFu;
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  return pixels;
}

}  // namespace qe::test
