// tessaravine-render: the plug-in's own processor over an audio file, from the command line.
#include "OfflineRender.h"

#include <iostream>

namespace
{
int fail (const juce::String& message, int code)
{
    std::cerr << "tessaravine-render: error: " << message << "\n";
    return code;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    auto parsed = parseRenderOptions (args);
    if (auto* error = std::get_if<UsageError> (&parsed))
        return fail (error->message, 2);
    const auto& options = std::get<RenderOptions> (parsed);

    if (options.showHelp)
    {
        std::cout << renderUsage();
        return 0;
    }

    const ProgressCallback progress = [&options] (double fraction) {
        if (! options.quiet)
            std::cerr << "rendering: " << juce::roundToInt (fraction * 100.0) << "%\n";
    };

    if (options.demoFolder)
    {
        if (auto error = writeDemo (*options.demoFolder, progress))
            return fail (error->message, 1);
        if (! options.quiet)
            std::cout << "Demo written to " << options.demoFolder->getFullPathName() << "\n";
        return 0;
    }

    if (auto error = runRender (options, progress))
        return fail (error->message, 1);
    return 0;
}
