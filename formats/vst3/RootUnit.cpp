/*
 * Describes one unit and one program list, tied together by the same programListId in both
 * answers; an index other than 0 is refused.
 */
#include "RootUnit.h"

namespace tessaravine::vst3
{

tresult RootUnit::getUnitInfo (int32 unitIndex, Vst::UnitInfo& info)
{
    if (unitIndex != 0)
        return kResultFalse;
    info.id = Vst::kRootUnitId;
    info.parentUnitId = Vst::kNoParentUnitId;
    info.programListId = programListId;
    toHostText ("Root Unit", info.name);
    return kResultTrue;
}

tresult RootUnit::getProgramListInfo (int32 listIndex, Vst::ProgramListInfo& info)
{
    if (listIndex != 0)
    {
        info = {};
        return kResultFalse;
    }
    info.id = programListId;
    info.programCount = 1;
    toHostText ("Factory Presets", info.name);
    return kResultTrue;
}

tresult RootUnit::getProgramName (Vst::ProgramListID listId, int32 programIndex, Vst::String128 name)
{
    // Written before the check, so a refused request is given the same empty name as the list's
    // one program.
    toHostText ("", name, 128);
    return listId == programListId && programIndex == 0 ? kResultTrue : kResultFalse;
}
} // namespace tessaravine::vst3
