// Loads a VST 2 module through its entry point as a host does and prints its
// record, its parameter table and its current program.
#include "host/PluginHost.h"

#include <cstdio>

// Opens the module, creates one plug-in from it and prints from that instance, stopping at the
// first step that fails. Exit code 2 means a missing argument, 1 a failed load or creation with
// its reason on stderr, 0 a full listing. The plug-in is declared after the module, so it is
// destroyed first.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s MODULE.so [ENTRY]\n", argv[0]);
    return 2;
  }
  std::string error;
  auto module = host::Module::open(argv[1], error, argc > 2 ? argv[2] : "");
  if (!module) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  auto plugin = host::Plugin::create(*module, error);
  if (!plugin) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const AEffect* e = plugin->effect();
  // Four characters packed high byte first: 0x41424344 prints as 'ABCD'. Unsigned, so the shifts
  // bring in zeros.
  const auto id = static_cast<std::uint32_t>(e->uniqueID);
  std::printf("module   %s (entry point %s)\n", argv[1], module->entryName().c_str());
  std::printf("id       '%c%c%c%c'  inputs %d  outputs %d  flags 0x%X  programs %d\n",
              static_cast<char>(id >> 24), static_cast<char>(id >> 16), static_cast<char>(id >> 8),
              static_cast<char>(id), e->numInputs, e->numOutputs, e->flags, e->numPrograms);
  std::printf("program  \"%s\"\n\n", plugin->programName().c_str());
  std::printf("%5s  %-11s  %-8s  %s\n", "index", "name", "value", "display");
  // Display text and label share one pair of quotes with nothing between them, so any space seen
  // there comes from the plug-in.
  for (VstInt32 i = 0; i < e->numParams; ++i) {
    std::printf("%5d  \"%s\"  %8.6f  \"%s%s\"\n", i, plugin->parameterName(i).c_str(),
                static_cast<double>(plugin->getParameter(i)), plugin->parameterDisplay(i).c_str(),
                plugin->parameterLabel(i).c_str());
  }
  return 0;
}
