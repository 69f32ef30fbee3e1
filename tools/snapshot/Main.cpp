// tessaravine-snapshot: paints the real plug-in window into a PNG, at a chosen size and placement.
#include "editor/TessaravineAudioProcessorEditor.h"
#include "formats/TessaravinePlugin.h"
#include "tools/render/RenderOptions.h"

#include <cstdlib>
#include <iostream>

using namespace tessaravine;

namespace
{
// Returns the exit status, so that main can write `return fail (...)`.
int fail (const juce::String& message)
{
    std::cerr << "tessaravine-snapshot: error: " << message << "\n";
    return 2;
}

const char* usage = "Usage: tessaravine-snapshot OUTPUT.png [options]\n"
                    "\n"
                    "Paints the Tessaravine window into a PNG file.\n"
                    "  --width W, --height H    window size (clamped to 360..640 x 430..720; default 420 x 520)\n"
                    "  --update-dot             show the update notice\n"
                    "  --scene N                N other instances on the map (0 to 63), as a session's tracks\n"
                    "  --scale S                pixel scale, 1 to 4 (default 1)\n"
                    "  --PARAMETER VALUE        any parameter in real units, e.g. --sourceX 0.4 --blur 0.8\n";
// Other tracks of a session: named and coloured as a host would, one bypassed, one whose listener
// faces elsewhere; beyond the first eight, a ring of numbered sources.
std::vector<std::unique_ptr<TessaravineAudioProcessor>> makeScene (int size)
{
    // The floats follow the order of the table's columns: source x and y, source direction,
    // listener direction, then bypass, where 1 is on.
    struct Track
    {
        const char* name;
        juce::uint32 colour;
        float x, y, direction, listener, bypass;
    };
    const Track tracks[] = {
        { "Dialogue", 0xFF5FA8E8, -0.12f, 0.42f, 175.0f, 0.0f, 0.0f },
        { "Door", 0xFF62C370, -0.62f, 0.18f, 90.0f, 0.0f, 0.0f },
        { "Footsteps", 0xFFE07A5F, 0.34f, -0.22f, -30.0f, 0.0f, 0.0f },
        { "Rain", 0xFF8D99AE, 0.05f, -0.78f, 0.0f, 0.0f, 0.0f },
        { "Clock", 0xFFC9A227, 0.58f, 0.38f, -120.0f, 0.0f, 0.0f },
        { "Car pass", 0xFFB56576, -0.45f, -0.55f, 45.0f, 0.0f, 1.0f },
        { "Birds", 0x00000000, 0.72f, -0.05f, -90.0f, 0.0f, 0.0f },
        { "Radio", 0xFF9B5DE5, -0.3f, 0.7f, 150.0f, 30.0f, 0.0f },
    };
    std::vector<std::unique_ptr<TessaravineAudioProcessor>> scene;
    for (int i = 0; i < size; ++i)
    {
        auto p = makeTessaravinePlugin ({ false, false, {} });
        // Captures `p` by reference, so it must be used before `p` is moved into the scene below.
        const auto set = [&] (Parameter parameter, float value) { p->parameterAccess.write (parameter, value); };
        if (i < static_cast<int> (std::size (tracks)))
        {
            const auto& t = tracks[i];
            set (Parameter::sourceX, t.x), set (Parameter::sourceY, t.y), set (Parameter::sourceDirection, t.direction);
            set (Parameter::listenerDirection, t.listener), set (Parameter::bypass, t.bypass);
            p->updateTrackProperties ({ t.name, juce::Colour (t.colour) });
        }
        else
        {
            // The angle comes from the index in the whole scene, not from the place after the
            // table. With 16 instances, number 8 is at half a turn (x 0, y -0.9) and number 12 at
            // three quarters (x -0.9, y 0).
            const float angle = juce::MathConstants<float>::twoPi * static_cast<float> (i) / static_cast<float> (size);
            set (Parameter::sourceX, 0.9f * std::sin (angle)), set (Parameter::sourceY, 0.9f * std::cos (angle));
        }
        scene.push_back (std::move (p));
    }
    return scene;
}
} // namespace

// The environment is set first, before JUCE starts and any plug-in is made, so that code reading
// it later sees the replaced values. Then come the options, the plug-in and its scene, some audio,
// the editor, and the picture. Errors return 2.
int main (int argc, char* argv[])
{
    // A picture of the window needs no update check: point it at a loopback port that refuses.
   #if JUCE_WINDOWS
    _putenv_s ("TESSARAVINE_SITE", "http://127.0.0.1:9");
   #else
    setenv ("TESSARAVINE_SITE", "http://127.0.0.1:9", 1);
   #endif
    // Declared ahead of the plug-ins and the editor, so it is destroyed after them and JUCE stays
    // up while they are torn down.
    juce::ScopedJuceInitialiser_GUI juce;
    // Nor the user's presets or head tracker: a scratch home folder for the picture's lifetime.
    const auto home = juce::File::createTempFile ("home");
    // createTempFile picks an unused name and creates nothing, so the folder has to be made here.
    home.createDirectory();
   #if JUCE_WINDOWS
    _putenv_s ("APPDATA", home.getFullPathName().toRawUTF8());
   #else
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    // This variable names the configuration folder directly and would still lead to the user's own
    // one after HOME has changed.
    unsetenv ("XDG_CONFIG_HOME");
   #endif

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::File output;
    int width = 420, height = 520;
    float scale = 1.0f;
    bool updateDot = false;
    int sceneSize = 0;
    // Kept until the plug-in exists. A parameter given twice keeps its last value, and the values
    // are applied in order of id, not in the order typed.
    std::map<juce::String, float> values;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (arg == "--help" || arg == "-h")
        {
            std::cout << usage;
            return 0;
        }
        if (! arg.startsWith ("--"))
        {
            // A default-constructed File stands for "not given yet".
            if (output != juce::File())
                return fail ("more than one output file given");
            // getChildFile returns an absolute path unchanged, so both relative and absolute names
            // work.
            output = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
            continue;
        }
        const auto name = arg.substring (2);
        // Handled before the value is fetched, since this option takes none and would otherwise
        // swallow the next argument.
        if (name == "update-dot")
        {
            updateDot = true;
            continue;
        }
        if (i + 1 >= args.size())
            return fail (arg + " takes a value");
        // Steps over the value as it reads it, so the -0.4 in "--sourceX -0.4" is not looked at as
        // an argument of its own.
        const auto number = parseNumber (args[++i]);
        if (! number)
            return fail ("the value '" + args[i] + "' for " + arg + " is not a number");

        // The cast drops any fraction, and the size is limited later, when the editor's bounds are
        // set. Scene and scale carry their ranges in the conditions instead.
        if (name == "width")
            width = static_cast<int> (*number);
        else if (name == "height")
            height = static_cast<int> (*number);
        else if (name == "scene" && *number >= 0.0 && *number <= 63.0)
            sceneSize = static_cast<int> (*number);
        else if (name == "scale" && *number >= 1.0 && *number <= 4.0)
            scale = static_cast<float> (*number);
        else if (isParameterId (name))
            values[name] = static_cast<float> (*number);
        else
            return fail ("unknown option '" + arg + "'");
    }

    if (output == juce::File())
        return fail ("no output file given (see --help)");
    if (! output.hasFileExtension ("png"))
        return fail ("the output file must end in .png");

    const auto plugin = makeTessaravinePlugin();
    auto& processor = *plugin;
    // Held in a local so that the other instances are still alive when the window is painted.
    const auto others = makeScene (sceneSize);
    for (const auto& [id, value] : values)
        if (const auto parameter = ParameterAccess::named (id))
            processor.parameterAccess.write (*parameter, value);

    // A moment of audio, so the map shows the distance the renderer actually uses.
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> silence (2, 512);
    juce::MidiBuffer midi;
    // 40 blocks of 512 samples are 20480 samples, about 0.43 seconds at 48 kHz.
    for (int block = 0; block < 40; ++block)
    {
        // processBlock writes its output into the same buffer, so it is cleared again before each
        // block to keep the input silent.
        silence.clear();
        processor.processBlock (silence, midi);
    }

    // The caller owns the editor. It is declared after the processor, so an early return also
    // destroys the editor first.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto* ours = dynamic_cast<TessaravineAudioProcessorEditor*> (editor.get());
    if (ours == nullptr)
        return fail ("the plug-in made no editor");
    // Goes through the editor's size limits, so a width of 1000 comes out as 640.
    ours->setBoundsConstrained ({ 0, 0, width, height });
    ours->setUpdateAvailable (updateDot);

    // The image is measured in scaled pixels: a 420 x 520 window at scale 2 gives 840 x 1040,
    // which is also the size printed at the end.
    const auto image = ours->createComponentSnapshot (ours->getLocalBounds(), true, scale);

    // The picture is written beside the target and then put in its place, so a failed write leaves
    // an existing output file as it was.
    juce::TemporaryFile temporary (output, juce::TemporaryFile::useHiddenFile);
    {
        // The inner scope closes the stream before the file is moved, which Windows refuses for a
        // file still open.
        juce::FileOutputStream stream (temporary.getFile());
        juce::PNGImageFormat png;
        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
            return fail ("cannot write '" + output.getFullPathName() + "'");
    }
    if (! temporary.overwriteTargetFileWithTemporary())
        return fail ("cannot write '" + output.getFullPathName() + "'");

    // The editor has to go before the processor it belongs to.
    editor.reset();
    home.deleteRecursively();
    std::cout << "Wrote " << output.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
    return 0;
}
