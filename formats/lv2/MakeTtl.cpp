// Writes the bundle's description (manifest.ttl, the plug-in's own file and
// the preset of the default program) from the effect's parameter table, so
// that names, ranges, defaults and units are written in one place only. Run at build time:
//   quorvane-lv2-ttl OUTPUT_DIR DSP_BINARY UI_BINARY MINOR MICRO
#include "core/EnsembleProgram.h"
#include "core/Parameters.h"
#include "formats/lv2/Ports.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Builds three Turtle documents as strings and writes each to its own file. main hands its
// arguments to the builders manifest, pluginDescription and presets; each starts its text with
// these prefixes, and writeFile puts the result on disk. The documents refer to one another
// through the URIs in Ports.h and through fixed file names, so a change of either must be made
// wherever it appears. Port symbols and default values are derived the same way in the description
// and in the preset, which keeps the two in agreement. Texts go between the quotes unescaped, so
// they must hold no quote or backslash.
constexpr const char* kPrefixes =
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

// The company, as hosts show it in their vendor or author column (lilv reads
// it as the foaf:name of the doap:maintainer, whose range the LV2 schemas
// give as foaf:Person).
constexpr const char* kMakerUri = "urn:quorvane:company";
constexpr const char* kMaker = "Quorvane";


// Shortest text that reads back as the same 32-bit float, always with a
// decimal point (a Turtle decimal, not an integer).
std::string number(float value) {
  // The shortest form of a float, sign and exponent included, is well under 32 characters, so the
  // conversion cannot run out of room. to_chars ignores the locale, so the decimal separator is a
  // point on every build machine.
  char text[32];
  const auto result = std::to_chars(text, text + sizeof(text), value);
  std::string written(text, result.ptr);
  // 20 becomes 20.0 and 0.5 stays as it is. A text with an exponent, such as 1e+10, is left alone
  // too, since 1e+10.0 would not be a number.
  if (written.find_first_of(".e") == std::string::npos) written += ".0";
  return written;
}

std::string trimmed(const char* text) {
  std::string s(text);
  const auto first = s.find_first_not_of(' ');
  const auto last = s.find_last_not_of(' ');
  // For two blanks, "Rate" and one blank, first is 2 and last is 5, giving 4 characters. A text
  // that is empty or all blanks has no first position and must be caught here, because substr
  // would throw on npos.
  return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
}

std::string lowercase(const char* text) {
  std::string s(text);
  // tolower is undefined for negative values other than EOF, which a plain char above 127 can be,
  // hence the step through unsigned char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Writes only the inside of a port's brackets; the caller writes the brackets and separators. The
// default comes in normalised and is converted, so that it stands in the same unit as the minimum
// and maximum. The index is not checked and must lie within the parameter table.
void controlPort(std::ostringstream& out, std::int32_t index, float defaultValue) {
  const core::ParameterRow& info = core::kParameters[index];
  const core::ControlRange range = core::controlRange(index);
  out << "        a lv2:InputPort , lv2:ControlPort ;\n"
      << "        lv2:index " << index << " ;\n"
      << "        lv2:symbol \"" << lowercase(info.identifier) << "\" ;\n"
      << "        lv2:name \"" << trimmed(info.name) << "\" ;\n"
      << "        lv2:default " << number(core::controlFromNormalised(index, defaultValue))
      << " ;\n"
      << "        lv2:minimum " << number(range.minimum) << " ;\n"
      << "        lv2:maximum " << number(range.maximum);
  // The maximum above was left without its semicolon, so a case that adds a property first closes
  // that line. A plain number adds nothing, and the maximum then ends the port.
  switch (range.unit) {
    case core::ControlUnit::milliseconds:
      out << " ;\n        units:unit units:ms";
      break;
    case core::ControlUnit::percent:
      out << " ;\n        units:unit units:pc";
      break;
    case core::ControlUnit::number:
      break;
    case core::ControlUnit::toggle:
      out << " ;\n        lv2:portProperty lv2:toggled";
      break;
  }
  out << "\n";
}

// Each audio port is the left or right channel of the stereo input or output.
void audioPort(std::ostringstream& out, std::uint32_t index, bool input, bool left,
               const char* symbol, const char* name) {
  out << "        a lv2:" << (input ? "InputPort" : "OutputPort") << " , lv2:AudioPort ;\n"
      << "        lv2:index " << index << " ;\n"
      << "        lv2:symbol \"" << symbol << "\" ;\n"
      << "        lv2:name \"" << name << "\" ;\n"
      << "        pg:group <" << (input ? lv2::kInputGroupUri : lv2::kOutputGroupUri) << "> ;\n"
      << "        lv2:designation pg:" << (left ? "left" : "right") << "\n";
}

// The two version numbers are inserted without quotes, so they must be plain digits to read as
// Turtle integers.
std::string pluginDescription(const std::string& minor, const std::string& micro) {
  std::ostringstream out;
  out << kPrefixes;
  out << "<" << lv2::kPluginUri << ">\n"
      << "    a lv2:ChorusPlugin , lv2:Plugin , doap:Project ;\n"
      << "    doap:name \"Quorvane Ensemble\" ;\n"
      << "    rdfs:comment \"A stereo ensemble: three voices of cross-fed, triangle-modulated "
         "delay lines, side by side or chained.\" ;\n"
      << "    lv2:minorVersion " << minor << " ;\n"
      << "    lv2:microVersion " << micro << " ;\n"
      << "    doap:maintainer <" << kMakerUri << "> ;\n"
      << "    lv2:optionalFeature lv2:hardRTCapable , urid:map ;\n"
      << "    lv2:extensionData state:interface ;\n"
      << "    pg:mainInput <" << lv2::kInputGroupUri << "> ;\n"
      << "    pg:mainOutput <" << lv2::kOutputGroupUri << "> ;\n"
      << "    ui:ui <" << lv2::kUiUri << "> ;\n"
      << "    lv2:port [\n";
  // The separator can follow every control port, the last included, because the audio ports come
  // after and fill the bracket it opens.
  for (std::int32_t index = 0; index < core::kNumParameters; ++index) {
    controlPort(out, index, core::kParameters[index].defaultValue);
    out << "    ] , [\n";
  }
  audioPort(out, lv2::kInputLeft, true, true, "in_left", "Left In");
  out << "    ] , [\n";
  audioPort(out, lv2::kInputRight, true, false, "in_right", "Right In");
  out << "    ] , [\n";
  audioPort(out, lv2::kOutputLeft, false, true, "out_left", "Left Out");
  out << "    ] , [\n";
  audioPort(out, lv2::kOutputRight, false, false, "out_right", "Right Out");
  out << "    ] .\n\n";
  out << "<" << kMakerUri << ">\n"
      << "    a foaf:Person ;\n"
      << "    foaf:name \"" << kMaker << "\" .\n\n";
  out << "<" << lv2::kInputGroupUri << ">\n"
      << "    a pg:InputGroup , pg:StereoGroup ;\n"
      << "    lv2:symbol \"in\" ;\n"
      << "    lv2:name \"Input\" .\n\n"
      << "<" << lv2::kOutputGroupUri << ">\n"
      << "    a pg:OutputGroup , pg:StereoGroup ;\n"
      << "    lv2:symbol \"out\" ;\n"
      << "    lv2:name \"Output\" ;\n"
      << "    pg:source <" << lv2::kInputGroupUri << "> .\n\n";
  // The editor needs the host's window and idle calls; its size follows the
  // scale the host gives (ui:scaleFactor) or the user chooses, never a drag.
  out << "<" << lv2::kUiUri << ">\n"
      << "    a ui:X11UI ;\n"
      << "    lv2:requiredFeature ui:parent , ui:idleInterface ;\n"
      << "    lv2:optionalFeature ui:touch , ui:resize , ui:noUserResize , opts:options ,\n"
      << "        urid:map ;\n"
      << "    opts:supportedOption ui:scaleFactor ;\n"
      << "    lv2:extensionData ui:idleInterface , opts:interface .\n";
  return out.str();
}

// The default program's values on the control ports, named as new programs are.
std::string presets() {
  std::ostringstream out;
  out << kPrefixes;
  out << "<" << lv2::kDefaultPresetUri << ">\n"
      << "    a pset:Preset ;\n"
      << "    lv2:appliesTo <" << lv2::kPluginUri << "> ;\n"
      << "    rdfs:label \"" << core::EnsembleProgram().name << "\" ;\n"
      << "    lv2:port [\n";
  // Here nothing follows the last port, so the separator goes before each port except the first.
  for (std::int32_t index = 0; index < core::kNumParameters; ++index) {
    if (index > 0) out << "    ] , [\n";
    const float value = core::controlFromNormalised(index, core::kParameters[index].defaultValue);
    out << "        lv2:symbol \"" << lowercase(core::kParameters[index].identifier) << "\" ;\n"
        << "        pset:value " << number(value) << "\n";
  }
  out << "    ] .\n";
  return out.str();
}

// The binaries are written as relative references, which resolve against the manifest's own
// location; the arguments must therefore be names as seen from inside the bundle, not paths of the
// build tree.
std::string manifest(const std::string& dsp, const std::string& ui) {
  std::ostringstream out;
  out << kPrefixes;
  out << "<" << lv2::kPluginUri << ">\n"
      << "    a lv2:Plugin ;\n"
      << "    lv2:binary <" << dsp << "> ;\n"
      << "    rdfs:seeAlso <quorvane-ensemble.ttl> .\n\n"
      << "<" << lv2::kUiUri << ">\n"
      << "    a ui:X11UI ;\n"
      << "    ui:binary <" << ui << "> ;\n"
      << "    rdfs:seeAlso <quorvane-ensemble.ttl> .\n\n"
      << "<" << lv2::kDefaultPresetUri << ">\n"
      << "    a pset:Preset ;\n"
      << "    lv2:appliesTo <" << lv2::kPluginUri << "> ;\n"
      << "    rdfs:seeAlso <presets.ttl> .\n";
  return out.str();
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  // Closing flushes the buffer, so a full disk may show only now; the stream is tested after this,
  // not before. A failed open also leaves the stream in a failed state and ends in the same
  // message.
  file.close();
  if (!file) std::fprintf(stderr, "quorvane-lv2-ttl: cannot write %s\n", path.c_str());
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  // Five arguments plus the program's name. Wrong usage returns 2, a failed write 1.
  if (argc != 6) {
    std::fprintf(stderr, "usage: quorvane-lv2-ttl OUTPUT_DIR DSP_BINARY UI_BINARY MINOR MICRO\n");
    return 2;
  }
  const std::string dir = argv[1];
  // The first failure skips the remaining files, while those already written stay. The directory
  // must exist, as opening a file does not create it.
  const bool written = writeFile(dir + "/manifest.ttl", manifest(argv[2], argv[3])) &&
                       writeFile(dir + "/quorvane-ensemble.ttl", pluginDescription(argv[4], argv[5])) &&
                       writeFile(dir + "/presets.ttl", presets());
  return written ? 0 : 1;
}
