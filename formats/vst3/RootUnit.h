#pragma once

#include "Vst3Basics.h"

#include <pluginterfaces/vst/ivstunits.h>

namespace tessaravine::vst3
{

// The one unit the plug-in has and its one program list, as hosts and saved projects know them, from
// both the component and the controller. The plug-in's own presets are not host programs.
class RootUnit : public Vst::IUnitInfo
{
public:
    int32 PLUGIN_API getUnitCount() override { return 1; }
    tresult PLUGIN_API getUnitInfo (int32 unitIndex, Vst::UnitInfo& info) override;
    int32 PLUGIN_API getProgramListCount() override { return 1; }
    tresult PLUGIN_API getProgramListInfo (int32 listIndex, Vst::ProgramListInfo& info) override;
    tresult PLUGIN_API getProgramName (Vst::ProgramListID listId, int32 programIndex, Vst::String128 name) override;
    tresult PLUGIN_API getProgramInfo (Vst::ProgramListID, int32, Vst::CString, Vst::String128) override { return kNotImplemented; }
    tresult PLUGIN_API hasProgramPitchNames (Vst::ProgramListID, int32) override { return kNotImplemented; }
    tresult PLUGIN_API getProgramPitchName (Vst::ProgramListID, int32, int16, Vst::String128) override { return kNotImplemented; }
    Vst::UnitID PLUGIN_API getSelectedUnit() override { return Vst::kRootUnitId; }
    tresult PLUGIN_API selectUnit (Vst::UnitID) override { return kNotImplemented; }
    tresult PLUGIN_API getUnitByBus (Vst::MediaType, Vst::BusDirection, int32, int32, Vst::UnitID&) override { return kNotImplemented; }
    tresult PLUGIN_API setUnitProgramData (int32, int32, IBStream*) override { return kNotImplemented; }
};
} // namespace tessaravine::vst3
