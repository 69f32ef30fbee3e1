// tessaravine-render: the plug-in's own processor over an audio file, from the command line.
#include "Identity.h"
#include "Interruption.h"
#include "OfflineRender.h"

#include <iostream>

using namespace tessaravine;

namespace
{
int fail (const juce::String& message, int code)
{
    std::cerr << "tessaravine-render: error: " << message << "\n";
    return code;
}

// 128 plus the signal's number when a signal stopped the work, as shells report it.
int exitCodeFor (const UsageError&)
{
    const auto signal = Interruption::signalReceived();
    return signal != 0 ? 128 + signal : 1;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    Interruption::catchSignals();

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
    if (options.showVersion)
    {
        std::cout << "tessaravine-render " << identity::version << " (commit " << TESSARAVINE_COMMIT << ")\n";
        return 0;
    }

    const ProgressCallback progress = [&options] (double fraction) {
        if (! options.quiet)
            std::cerr << "rendering: " << juce::roundToInt (fraction * 100.0) << "%\n";
    };

    if (options.demoFolder)
    {
        if (auto error = writeDemo (*options.demoFolder, progress))
            return fail (error->message, exitCodeFor (*error));
        if (! options.quiet)
            std::cout << "Demo written to " << options.demoFolder->getFullPathName() << "\n";
        return 0;
    }

    const auto rendered = runRender (options, progress);
    if (auto* error = std::get_if<UsageError> (&rendered))
        return fail (error->message, exitCodeFor (*error));
    const auto& result = std::get<RenderResult> (rendered);
    if (! options.quiet)
        for (const auto& part : result.leftOut)
            std::cerr << "tessaravine-render: note: left out " << part << "\n";

    // Integer samples stop at full scale: say so, as other audio tools do, rather than hand back
    // a flattened file without a word.
    if (const auto clipped = result.summary.clippedSamples; clipped > 0)
        std::cerr << "tessaravine-render: warning: " << clipped << " sample" << (clipped == 1 ? "" : "s")
                  << " clipped at full scale in the " << options.bitsPerSample
                  << "-bit output; render with --bits 32, or lower --output\n";
    return 0;
}
