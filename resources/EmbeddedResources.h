#pragma once
#include <cstddef>
namespace resources {
struct EmbeddedFile { int id; const unsigned char* data; std::size_t size; };
// All pictures compiled into the module: ids 104 (knob strip), 107 (background), 109 (switch light),
// and the same at 150 % and 200 % as 15104, 15107, 15109 and 20104, 20107, 20109.
const EmbeddedFile* embeddedFiles();
std::size_t embeddedFileCount();
}
