// The module's entry points and its class factory: what a host reads before it makes anything.
// Every value here is in hosts' plug-in lists and saved projects: none of them ever changes.
#include "Identity.h"
#include "Vst3Component.h"
#include "Vst3Controller.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <cstring>
#include <type_traits>

namespace tessaravine::vst3
{
namespace
{
constexpr const char* subCategories = "Fx|Fx|Spatial";
// The SDK version the factory reports; hosts may note it, so it stays as it is.
constexpr const char* sdkVersion = "VST 3.7.2";

// id is a reference, so the IDs have to outlive this table. make returns an object whose first
// reference belongs to the caller.
struct ClassEntry
{
    const FUID& id;
    const char* category;
    FUnknown* (*make)();
};

// A host asks for a class by its place here, so the order is part of what it sees. Vst3Controller
// inherits FUnknown along several paths, and the inner cast picks the one to use.
const ClassEntry classes[] = {
    { ClassIds::component, kVstAudioEffectClass,
      [] { return static_cast<FUnknown*> (static_cast<Vst::IComponent*> (new Vst3Component())); } },
    { ClassIds::controller, kVstComponentControllerClass,
      [] { return static_cast<FUnknown*> (static_cast<Vst::IEditController*> (new Vst3Controller())); } },
};
// Two entries give 2, so describe accepts the indexes 0 and 1.
constexpr int32 numClasses = static_cast<int32> (std::size (classes));

class Factory : public IPluginFactory3
{
public:
    tresult PLUGIN_API queryInterface (const TUID asked, void** obj) override
    {
        if (offer<IPluginFactory3> (this, asked, obj) || offer<IPluginFactory2> (this, asked, obj)
            || offer<IPluginFactory> (this, asked, obj) || offer<FUnknown> (this, asked, obj))
            return kResultOk;
        *obj = nullptr;
        return kNoInterface;
    }
    // The one factory lives as long as the module.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override
    {
        if (info == nullptr)
            return kInvalidArgument;
        *info = PFactoryInfo();
        toHostText (identity::companyName, info->vendor, sizeof (info->vendor));
        // Tells the host that the classes use Unicode strings.
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }

    int32 PLUGIN_API countClasses() override { return numClasses; }

    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override { return describe (index, info); }
    tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override { return describe (index, info); }
    tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) override { return describe (index, info); }

    tresult PLUGIN_API createInstance (FIDString cid, FIDString interfaceId, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        *obj = nullptr;
        if (cid == nullptr || interfaceId == nullptr)
            return kInvalidArgument;
        for (const auto& entry : classes)
            if (FUnknownPrivate::iidEqual (cid, entry.id.toTUID()))
            {
                FUnknown* made = nullptr;
                // Making an object builds a whole processor, which may throw. No exception may
                // cross into the host, so any of them becomes kOutOfMemory and obj stays nullptr.
                try
                {
                    made = entry.make();
                }
                catch (...)
                {
                    return kOutOfMemory;
                }
                TUID asked;
                // interfaceId points to the 16 raw bytes of an ID, not to text, so it is copied
                // whole and must not be read as a string.
                std::memcpy (asked, interfaceId, sizeof (TUID));
                const auto result = made->queryInterface (asked, obj);
                // queryInterface has added the host's reference, so this drops the one from make.
                // If the interface was refused, it is the last one and the object goes with it.
                made->release();
                return result;
            }
        return kNoInterface;
    }

    tresult PLUGIN_API setHostContext (FUnknown*) override { return kResultOk; }

private:
    // One class in each of the three forms hosts ask for; the later forms add the same fields.
    template <typename Info>
    static tresult describe (int32 index, Info* info)
    {
        if (info == nullptr || index < 0 || index >= numClasses)
            return kInvalidArgument;
        *info = Info();
        classes[index].id.toTUID (info->cid);
        info->cardinality = PClassInfo::kManyInstances;
        toHostText (classes[index].category, info->category);
        toHostText (identity::productName, info->name);
        // PClassInfo, the oldest form, lacks these fields, so this part must not even be compiled
        // for it.
        if constexpr (! std::is_same_v<Info, PClassInfo>)
        {
            info->classFlags = 0;
            toHostText (subCategories, info->subCategories);
            toHostText (identity::companyName, info->vendor);
            toHostText (identity::version, info->version);
            toHostText (sdkVersion, info->sdkVersion);
        }
        return kResultOk;
    }
};

Factory factory;
} // namespace
} // namespace tessaravine::vst3

extern "C"
{
// Each call hands out the same static object. Releasing it does not delete it, so the host may
// call this as often as it likes.
SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
{
    return &tessaravine::vst3::factory;
}

#if JUCE_WINDOWS
// The module's handle, for JUCE's window classes and resources.
int __stdcall DllMain (void* instance, unsigned long reason, void*)
{
    // The process attach is the one reason with work to do; others, such as a thread starting,
    // pass through.
    if (reason == 1 /* process attach */)
        juce::Process::setCurrentModuleInstanceHandle (instance);
    // Windows fails the load when a process attach returns 0.
    return 1;
}

// The module keeps nothing of its own between entry and exit: every instance makes what it needs.
SMTG_EXPORT_SYMBOL bool InitDll()
{
    return true;
}

SMTG_EXPORT_SYMBOL bool ExitDll()
{
    return true;
}
#else
SMTG_EXPORT_SYMBOL bool ModuleEntry (void*)
{
    return true;
}

SMTG_EXPORT_SYMBOL bool ModuleExit()
{
    return true;
}
#endif
}
