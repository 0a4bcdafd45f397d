#pragma once
#include <cstddef>
namespace resources {
struct EmbeddedFile { int id; const unsigned char* data; std::size_t size; };
// All pictures compiled into the module: ids 104 (knob strip), 107 (background), 109 (switch light).
const EmbeddedFile* embeddedFiles();
std::size_t embeddedFileCount();
}
