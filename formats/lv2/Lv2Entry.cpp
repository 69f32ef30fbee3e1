// The LV2 module's entry points: the plug-in's descriptor, whose C functions forward to one
// Lv2Instance, and its window's, whose functions forward to one Lv2Window.
#include "Identity.h"
#include "Lv2Instance.h"
#include "Lv2Window.h"

#include <lv2/instance-access/instance-access.h>

namespace
{
using tessaravine::lv2::Lv2Instance;
using tessaravine::lv2::Lv2Window;
using tessaravine::lv2::findFeature;

Lv2Instance& instanceOf (LV2_Handle handle) noexcept
{
    return *static_cast<Lv2Instance*> (handle);
}

// What a host calls through C must not throw back into it: a state call that fails says so.
template <typename Call>
LV2_State_Status failedIfThrows (Call&& call) noexcept
{
    try
    {
        return call();
    }
    catch (...)
    {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

const LV2_State_Interface stateInterface {
    [] (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t,
        const LV2_Feature* const*) -> LV2_State_Status
    { return failedIfThrows ([&] { return instanceOf (handle).save (store, state); }); },
    [] (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t,
        const LV2_Feature* const*) -> LV2_State_Status
    { return failedIfThrows ([&] { return instanceOf (handle).restore (retrieve, state); }); }
};

const LV2_Descriptor descriptor {
    tessaravine::identity::lv2Uri,
    [] (const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features) -> LV2_Handle
    {
        // A rate the model cannot render at gets no instance: the host says so to its user.
        if (! tessaravine::BinauralRenderer::rendersAt (sampleRate))
            return nullptr;
        try
        {
            return new Lv2Instance (sampleRate, features);
        }
        catch (...)
        {
            return nullptr;
        }
    },
    [] (LV2_Handle handle, uint32_t port, void* data) { instanceOf (handle).connect (port, data); },
    [] (LV2_Handle handle) { instanceOf (handle).activate(); },
    [] (LV2_Handle handle, uint32_t numFrames) { instanceOf (handle).run (numFrames); },
    [] (LV2_Handle handle) { instanceOf (handle).deactivate(); },
    [] (LV2_Handle handle) { delete &instanceOf (handle); },
    [] (const char* uri) -> const void*
    {
        return uri != nullptr && std::strcmp (uri, LV2_STATE__interface) == 0 ? &stateInterface : nullptr;
    }
};
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}

namespace
{
Lv2Window& windowOf (LV2UI_Handle handle) noexcept
{
    return *static_cast<Lv2Window*> (handle);
}

const juce::String uiUri = juce::String (tessaravine::identity::lv2Uri) + tessaravine::lv2::uiUriSuffix;

const LV2UI_Idle_Interface idleInterface { [] (LV2UI_Handle handle) -> int
                                           {
                                               windowOf (handle).idle();
                                               return 0;
                                           } };
const LV2UI_Resize resizeInterface { nullptr, [] (LV2UI_Feature_Handle handle, int width, int height) -> int
                                     { return windowOf (handle).resizeFromHost (width, height); } };

const LV2UI_Descriptor uiDescriptor {
    uiUri.toRawUTF8(),
    [] (const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
        LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle
    {
        // The window shows the instance itself: without the host sharing it, there is nothing to show.
        auto* plugin = static_cast<Lv2Instance*> (const_cast<void*> (findFeature (features, LV2_INSTANCE_ACCESS_URI)));
        Lv2Window::HostSide host;
        host.write = write;
        host.controller = controller;
        host.parent = const_cast<void*> (findFeature (features, LV2_UI__parent));
        host.resize = static_cast<const LV2UI_Resize*> (findFeature (features, LV2_UI__resize));
        host.touch = static_cast<const LV2UI_Touch*> (findFeature (features, LV2_UI__touch));
        if (plugin == nullptr || host.parent == nullptr || widget == nullptr || pluginUri == nullptr
            || std::strcmp (pluginUri, tessaravine::identity::lv2Uri) != 0 || ! tessaravine::displayForWindows())
            return nullptr;
        try
        {
            // The host's UI thread is JUCE's message thread from here on, while a window is open.
            tessaravine::HostDrivenMessages eventLoop;
            auto window = std::make_unique<Lv2Window> (*plugin, host);
            *widget = window->getWidget();
            return window.release();
        }
        catch (...)
        {
            return nullptr;
        }
    },
    [] (LV2UI_Handle handle)
    {
        tessaravine::HostDrivenMessages eventLoop;
        delete &windowOf (handle);
    },
    // The editor follows the processor itself: the host's port values reach it through the plug-in.
    [] (LV2UI_Handle, uint32_t, uint32_t, uint32_t, const void*) {},
    [] (const char* uri) -> const void*
    {
        if (uri == nullptr)
            return nullptr;
        if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
            return &idleInterface;
        if (std::strcmp (uri, LV2_UI__resize) == 0)
            return &resizeInterface;
        return nullptr;
    }
};
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index == 0 ? &uiDescriptor : nullptr;
}
