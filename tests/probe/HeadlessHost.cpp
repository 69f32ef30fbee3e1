// A host with no window system at all, as a render farm or a plug-in scanner is: loads
// Tessaravine.vst3 with the platform's loader, makes an instance, renders a second of noise,
// releases it and unloads the module. Exits 0 when every sample it rendered was finite.
#include "harness/RawVst3Host.h"

#include <cmath>
#include <iostream>
#include <vector>

int main (int argc, char* argv[])
{
    if (argc < 2)
    {
        std::cerr << "usage: tessaravine_headless_host BINARY\n";
        return 2;
    }
    bool finite = true;
    {
        rawvst3::Module module (argv[1]);
        if (! module.isOpen())
            return 3;
        rawvst3::HostApplication host;
        rawvst3::Plugin plugin (module, host);
        if (! plugin.isValid())
            return 4;
        plugin.setup (48000.0, 512);
        plugin.start();
        std::vector<float> left (512), right (512);
        unsigned noise = 1;
        for (int block = 0; block < 94; ++block)
        {
            for (size_t i = 0; i < left.size(); ++i)
            {
                noise = noise * 1664525u + 1013904223u;
                left[i] = right[i] = static_cast<float> (noise >> 8) / 16777216.0f - 0.5f;
            }
            float* io[] = { left.data(), right.data() };
            plugin.process (io, io, 512);
            for (size_t i = 0; i < left.size(); ++i)
                finite = finite && std::isfinite (left[i]) && std::isfinite (right[i]);
        }
        plugin.stop();
    }
    std::cout << "rendered, released and unloaded" << std::endl;
    return finite ? 0 : 5;
}
