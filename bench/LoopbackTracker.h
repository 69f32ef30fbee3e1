#pragma once

// A head tracker on loopback for the benchmarks: while it lives, the user's settings folder is a
// scratch one whose settings switch head tracking on at its port, and once started it sends the
// head's turn there every 10 ms, as OSC. Each message is written out once, so the sender itself
// allocates nothing while a benchmark counts what the plug-in's threads do.
#include "harness/TemporaryHome.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>

class LoopbackTracker
{
public:
    enum class Head
    {
        turning, // "/ypr", the yaw swinging 40 degrees either way
        still,   // "/yaw", always 30 degrees
        flooded  // as still, with 99 junk datagrams (malformed, not finite, oversized) beside each
    };

    explicit LoopbackTracker (Head h) : head (h)
    {
        port = [] {
            juce::DatagramSocket probe (false);
            probe.bindToPort (0, "127.0.0.1");
            return probe.getBoundPort();
        }();
        auto file = home.presetFile().getSiblingFile ("HeadTracking.xml");
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("<HeadTracking enabled=\"1\" port=\"" + juce::String (port) + "\"/>");
    }
    ~LoopbackTracker() { stop(); }

    void start() { thread = std::thread ([this] { send(); }); }
    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

private:
    // A float's bits in the network's byte order.
    static juce::uint32 bigEndianBitsOf (float value)
    {
        juce::uint32 bits;
        std::memcpy (&bits, &value, sizeof bits);
        return juce::ByteOrder::swapIfLittleEndian (bits);
    }

    // An OSC message of float arguments: the address and the type tags, each padded to four
    // bytes, then the floats big-endian.
    static std::string oscMessage (const char* address, std::initializer_list<float> values)
    {
        const auto padded = [] (std::string text) {
            text.append (4 - text.size() % 4, '\0');
            return text;
        };
        auto bytes = padded (address) + padded ("," + std::string (values.size(), 'f'));
        for (const float value : values)
        {
            const auto bits = bigEndianBitsOf (value);
            bytes.append (reinterpret_cast<const char*> (&bits), sizeof bits);
        }
        return bytes;
    }

    void send()
    {
        juce::DatagramSocket socket (false);
        const auto write = [&] (const std::string& bytes) {
            socket.write ("127.0.0.1", port, bytes.data(), static_cast<int> (bytes.size()));
        };
        const std::string junk[] = { std::string (64, '/'), std::string (9000, '#'), std::string ("/yaw\0\0\0\0,f\0\0\x7f\xc0\0\0", 16) };
        const auto stillHead = oscMessage ("/yaw", { 30.0f });
        auto turningHead = oscMessage ("/ypr", { 0.0f, 0.0f, 0.0f });
        double t = 0.0;
        while (running)
        {
            if (head == Head::turning)
            {
                // The yaw in place: the first float after the address and the tags.
                const auto bits = bigEndianBitsOf (static_cast<float> (40.0 * std::sin (t)));
                std::memcpy (turningHead.data() + 16, &bits, sizeof bits);
                write (turningHead);
                t += 0.01;
            }
            else
            {
                write (stillHead);
                for (int i = 1; i < 100 && head == Head::flooded; ++i)
                    write (junk[static_cast<size_t> (i) % std::size (junk)]);
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    Head head;
    testing_support::TemporaryHome home;
    int port = 0;
    std::atomic<bool> running { true };
    std::thread thread;
};
