// The VST 3 binary interface: the edit controller (parameters, their texts,
// the editor), the host's component handler that edits are reported to, and
// IUnitInfo with its program lists.
#pragma once

#include "formats/vst3/Base.h"
#include "formats/vst3/Processor.h"
#include "formats/vst3/Stream.h"

#include <cstddef>

namespace vst3 {

using UnitID = int32;
using ProgramListID = int32;

// The root unit is 0, a valid id, so "no parent" and "no program list" are both -1. Testing an id
// for zero would mistake the root for nothing.
constexpr UnitID kRootUnitId = 0;
constexpr UnitID kNoParentUnitId = -1;
constexpr ProgramListID kNoProgramListId = -1;

// The host reads this record by offset, so the order and types of its fields are fixed. The titles
// and units are stored inside it as 128 UTF-16 units each, terminator included.
struct ParameterInfo {
  enum ParameterFlags : int32 {
    kNoFlags = 0,
    kCanAutomate = 1 << 0,
    kIsReadOnly = 1 << 1,
    kIsWrapAround = 1 << 2,
    kIsList = 1 << 3,
    kIsHidden = 1 << 4,
    kIsProgramChange = 1 << 15,
    kIsBypass = 1 << 16,
  };
  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  int32 stepCount;  // 0: continuous; n: n + 1 discrete values
  ParamValue defaultNormalizedValue;
  UnitID unitId;
  // An OR of ParameterFlags bits, kept as a plain int32: an automatable list is 1 | 8 = 9.
  int32 flags;
};

// The id takes 4 bytes and the three strings 3 x 256 = 768, which puts stepCount at 772. The
// 8-byte default value follows at 776 without padding, then unitId at 784 and flags at 788, 792
// bytes in all.
static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, stepCount) == 772 &&
              offsetof(ParameterInfo, defaultNormalizedValue) == 776 && offsetof(ParameterInfo, flags) == 788);

// What the controller tells the host.
class IComponentHandler : public FUnknown {
 public:
  virtual tresult QV3_API beginEdit(ParamID id) = 0;
  virtual tresult QV3_API performEdit(ParamID id, ParamValue valueNormalized) = 0;
  virtual tresult QV3_API endEdit(ParamID id) = 0;
  virtual tresult QV3_API restartComponent(int32 flags) = 0;
  // Hides the iid inherited from FUnknown, so a query must name the interface it wants:
  // IComponentHandler::iid, not FUnknown::iid.
  static constexpr Uid iid = makeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);

 protected:
  // Protected, so deleting through an interface pointer does not compile; an object ends through
  // release. A virtual destructor would add entries to the method table.
  ~IComponentHandler() = default;
};

enum RestartFlags : int32 {
  kReloadComponent = 1 << 0,
  kIoChanged = 1 << 1,
  kParamValuesChanged = 1 << 2,
  kLatencyChanged = 1 << 3,
  kParamTitlesChanged = 1 << 4,
};

class IPlugView;

// The table starts with the three methods of FUnknown and the two of IPluginBase, so
// setComponentState is the sixth entry. Moving or inserting a method shifts the later ones under
// the host's calls.
class IEditController : public IPluginBase {
 public:
  virtual tresult QV3_API setComponentState(IBStream* state) = 0;
  virtual tresult QV3_API setState(IBStream* state) = 0;
  virtual tresult QV3_API getState(IBStream* state) = 0;
  virtual int32 QV3_API getParameterCount() = 0;
  // paramIndex is a position from 0 to getParameterCount() - 1. The methods below take the ParamID
  // reported in info.id, which need not equal that position.
  virtual tresult QV3_API getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
  // As a parameter, String128 is only a pointer, so sizeof does not give its capacity; a writer
  // has to pass 128 itself, for example to copyText.
  virtual tresult QV3_API getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
  virtual tresult QV3_API getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
  virtual ParamValue QV3_API normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
  virtual ParamValue QV3_API plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
  virtual ParamValue QV3_API getParamNormalized(ParamID id) = 0;
  virtual tresult QV3_API setParamNormalized(ParamID id, ParamValue value) = 0;
  virtual tresult QV3_API setComponentHandler(IComponentHandler* handler) = 0;
  virtual IPlugView* QV3_API createView(FIDString name) = 0;
  static constexpr Uid iid = makeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);

 protected:
  ~IEditController() = default;
};

constexpr const char* kEditorViewName = "editor";  // the view createView is asked for

struct UnitInfo {
  UnitID id;
  UnitID parentUnitId;
  String128 name;
  ProgramListID programListId;
};

struct ProgramListInfo {
  ProgramListID id;
  String128 name;
  int32 programCount;
};

// 4 + 4 + 256 + 4 = 268 and 4 + 256 + 4 = 264, with no padding, as no field needs more than 4-byte
// alignment.
static_assert(sizeof(UnitInfo) == 268 && sizeof(ProgramListInfo) == 264);

class IUnitInfo : public FUnknown {
 public:
  virtual int32 QV3_API getUnitCount() = 0;
  virtual tresult QV3_API getUnitInfo(int32 unitIndex, UnitInfo& info) = 0;
  virtual int32 QV3_API getProgramListCount() = 0;
  virtual tresult QV3_API getProgramListInfo(int32 listIndex, ProgramListInfo& info) = 0;
  virtual tresult QV3_API getProgramName(ProgramListID listId, int32 programIndex, String128 name) = 0;
  virtual tresult QV3_API getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                         String128 attributeValue) = 0;
  virtual tresult QV3_API hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0;
  virtual tresult QV3_API getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                              String128 name) = 0;
  virtual UnitID QV3_API getSelectedUnit() = 0;
  virtual tresult QV3_API selectUnit(UnitID unitId) = 0;
  virtual tresult QV3_API getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                                       UnitID& unitId) = 0;
  // UnitID and ProgramListID are both int32, so the compiler does not notice one passed for the
  // other; here the first argument may be either.
  virtual tresult QV3_API setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) = 0;
  static constexpr Uid iid = makeUid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);

 protected:
  ~IUnitInfo() = default;
};

}  // namespace vst3
