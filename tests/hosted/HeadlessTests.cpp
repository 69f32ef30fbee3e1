// Hosts with no window: a render farm, a plug-in scanner, lv2apply. The plug-in connects to no
// X server until a window opens, and then only to the one the host's environment names: a
// server the host never asked for cannot take it down.
#include "HostedPlugin.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cstddef>
#include <cstring>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// An X server that turns every client away at once (a client left waiting would hang): it only
// counts who connects to it, on the file and the abstract socket a client of display :N tries.
class ListeningDisplay
{
public:
    explicit ListeningDisplay (int number) : path ("/tmp/.X11-unix/X" + std::to_string (number))
    {
        mkdir ("/tmp/.X11-unix", 01777);
        struct stat existing {};
        if (lstat (path.c_str(), &existing) == 0)
            return; // a real display has this number
        for (const bool abstract : { false, true })
        {
            const auto s = socket (AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            std::memcpy (address.sun_path + (abstract ? 1 : 0), path.c_str(), path.size());
            const auto length = static_cast<socklen_t> (offsetof (sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
            if (s < 0 || bind (s, reinterpret_cast<sockaddr*> (&address), length) != 0 || listen (s, 8) != 0)
                return;
            sockets.push_back (s);
        }
        usable = true;
        turningAway = std::thread ([this] {
            while (! stopping)
            {
                for (const auto s : sockets)
                    for (int c; (c = accept (s, nullptr, nullptr)) >= 0;)
                    {
                        ++connections;
                        close (c);
                    }
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
    }
    ~ListeningDisplay()
    {
        stopping = true;
        if (turningAway.joinable())
            turningAway.join();
        for (const auto s : sockets)
            close (s);
        if (usable)
            unlink (path.c_str());
    }

    bool isUsable() const noexcept { return usable; }
    int connectionsSoFar() const noexcept { return connections.load(); }

private:
    std::string path;
    std::vector<int> sockets;
    bool usable = false;
    std::atomic<bool> stopping { false };
    std::atomic<int> connections { 0 };
    std::thread turningAway;
};

// Runs a host with DISPLAY set as given (unset for nullptr); its exit code and output.
std::pair<juce::uint32, juce::String> runWithDisplay (const char* display, const juce::StringArray& command)
{
    const auto* before = std::getenv ("DISPLAY");
    const std::string kept = before != nullptr ? before : "";
    if (display != nullptr)
        setenv ("DISPLAY", display, 1);
    else
        unsetenv ("DISPLAY");
    juce::ChildProcess host;
    const auto started = host.start (command);
    if (before != nullptr)
        setenv ("DISPLAY", kept.c_str(), 1);
    else
        unsetenv ("DISPLAY");
    if (! started)
        return { 255u, "could not start " + command[0] };
    auto output = host.readAllProcessOutput();
    host.waitForProcessToFinish (60000);
    return { host.getExitCode(), output };
}
} // namespace

TEST (Headless, APluginWithoutAWindowConnectsToNoDisplay)
{
    const auto input = juce::File::createTempFile (".wav");
    const auto output = juce::File::createTempFile (".wav");
    {
        juce::AudioBuffer<float> noise (2, 24000);
        juce::Random random (5);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < noise.getNumSamples(); ++i)
                noise.setSample (c, i, random.nextFloat() - 0.5f);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (input.createOutputStream().release(), 48000.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (noise, 0, noise.getNumSamples());
    }
    const auto lv2Path = hosted::lv2Bundle().getParentDirectory().getFullPathName();
    const juce::StringArray hosts[] = {
        { TESSARAVINE_HEADLESS_HOST, hosted::moduleBinary().getFullPathName() },
        { "env", "LV2_PATH=" + lv2Path, "lv2apply", "-i", input.getFullPathName(), "-o", output.getFullPathName(),
          "https://vantolaudio.com/plugins/tessaravine" },
    };

    // A display the environment names, and none (where JUCE itself would try :0).
    for (const auto* display : { ":247", static_cast<const char*> (nullptr) })
    {
        SCOPED_TRACE (display != nullptr ? display : "no DISPLAY");
        ListeningDisplay server (display != nullptr ? 247 : 0);
        if (! server.isUsable())
        {
            std::cout << "display " << (display != nullptr ? display : ":0") << " is taken here: not tried" << std::endl;
            continue;
        }
        for (const auto& host : hosts)
        {
            SCOPED_TRACE (host[0].toStdString());
            const auto [exitCode, said] = runWithDisplay (display, host);
            EXPECT_EQ (exitCode, 0u) << said;
            EXPECT_EQ (server.connectionsSoFar(), 0) << said;
        }
    }
    input.deleteFile();
    output.deleteFile();
}

// A plain Xlib host keeps Xlib's default error handler, which ends the process on the first X
// error; on a fresh display that no window manager has touched, the window-manager atoms do not
// exist yet. The window opens, idles and closes there without one error.
TEST (Headless, TheLv2WindowOpensWithoutAnXErrorOnAFreshDisplay)
{
    // xvfb-run starts a display of its own, with no window manager, for the host alone.
    const auto binary = hosted::lv2Bundle().getChildFile ("Tessaravine.so");
    juce::ChildProcess host;
    ASSERT_TRUE (host.start (juce::StringArray { "xvfb-run", "-a", TESSARAVINE_LV2_WINDOW_HOST, binary.getFullPathName() }));
    const auto said = host.readAllProcessOutput();
    host.waitForProcessToFinish (60000);
    EXPECT_EQ (host.getExitCode(), 0u) << said;
    EXPECT_FALSE (said.contains ("X Error")) << said;
    EXPECT_TRUE (said.contains ("without an X error")) << said;
}
