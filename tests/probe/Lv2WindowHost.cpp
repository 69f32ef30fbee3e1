// An LV2 host that opens Tessaravine's window the way a plain Xlib host does: it keeps Xlib's
// default error handler, which ends the process on the first X error any connection in it gets.
// Loads the bundle's binary, makes an instance, opens the window in a window of its own, idles it
// for a second, closes it and unloads. Exits 0 only if all of that went without an X error.
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <map>
#include <string>

namespace
{
std::map<std::string, LV2_URID> urids;
LV2_URID mapUri (LV2_URID_Map_Handle, const char* uri)
{
    const auto found = urids.find (uri);
    if (found != urids.end())
        return found->second;
    const auto next = static_cast<LV2_URID> (urids.size() + 1);
    urids[uri] = next;
    return next;
}
void write (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}
} // namespace

int main (int argc, char* argv[])
{
    if (argc < 2)
    {
        std::cerr << "usage: tessaravine_lv2_window_host BUNDLE_BINARY\n";
        return 2;
    }
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 3;
    const auto parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 480, 560, 0, 0, 0);
    XMapWindow (display, parent);
    XSync (display, False);

    auto* module = dlopen (argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        return 4;
    const auto plugins = reinterpret_cast<LV2_Descriptor_Function> (dlsym (module, "lv2_descriptor"));
    const auto uis = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (module, "lv2ui_descriptor"));
    if (plugins == nullptr || uis == nullptr || plugins (0) == nullptr || uis (0) == nullptr)
        return 5;
    const auto* plugin = plugins (0);
    const auto* ui = uis (0);

    LV2_URID_Map map { nullptr, mapUri };
    LV2_Feature mapFeature { LV2_URID__map, &map };
    const LV2_Feature* pluginFeatures[] = { &mapFeature, nullptr };
    auto* instance = plugin->instantiate (plugin, 48000.0, "", pluginFeatures);
    if (instance == nullptr)
        return 6;
    float ports[16] = {};
    float audio[4][256] = {};
    for (uint32_t p = 0; p < 4; ++p)
        plugin->connect_port (instance, p, audio[p]);
    for (uint32_t p = 4; p < 16; ++p)
        plugin->connect_port (instance, p, &ports[p]);
    plugin->activate (instance);

    LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI, instance };
    LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*> (parent) };
    const LV2_Feature* uiFeatures[] = { &mapFeature, &instanceFeature, &parentFeature, nullptr };
    LV2UI_Widget widget = nullptr;
    auto* window = ui->instantiate (ui, plugin->URI, "", write, nullptr, &widget, uiFeatures);
    if (window == nullptr)
        return 7;
    const auto* idle = static_cast<const LV2UI_Idle_Interface*> (ui->extension_data (LV2_UI__idleInterface));
    for (int turn = 0; turn < 100; ++turn)
    {
        if (idle != nullptr)
            idle->idle (window);
        plugin->run (instance, 256);
        XSync (display, False);
        usleep (10000);
    }
    ui->cleanup (window);
    plugin->deactivate (instance);
    plugin->cleanup (instance);
    XSync (display, False);
    XDestroyWindow (display, parent);
    XCloseDisplay (display);
    std::cout << "the window opened and closed without an X error" << std::endl;
    return 0;
}
