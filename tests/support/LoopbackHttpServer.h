/*
 * Plays a web server for tests: a script turns each requested path into the exact bytes to send,
 * along with how slowly and how often to send them. One thread accepts connections and starts
 * another for each client, which reads one request, notes its path, asks the script and writes the
 * answer. The connection threads share the list of paths under a mutex, and a stop flag is polled
 * in the sending and waiting loops.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace testing_support
{
// What the server sends back for one request.
struct HttpAnswer
{
    juce::MemoryBlock bytes;       // sent as they are: status line, headers and body
    int delayMs = 0;               // before the first byte
    int trickleBytesPerSecond = 0; // 0: all at once
    int repeatBody = 0;            // send bytes this many more times (an endless-feeling body)

    static HttpAnswer ok (const juce::String& body, const juce::String& type = "application/json")
    {
        return withStatus (200, "OK", body, type);
    }

    static HttpAnswer withStatus (int status, const juce::String& reason, const juce::String& body,
                                  const juce::String& type = "application/json")
    {
        // Content-Length counts UTF-8 bytes, not characters: a body of one "é" gives 2.
        // "Connection: close" fits a server that answers one request per connection.
        return raw ("HTTP/1.1 " + juce::String (status) + " " + reason + "\r\nContent-Type: " + type
                    + "\r\nContent-Length: " + juce::String (body.getNumBytesAsUTF8()) + "\r\nConnection: close\r\n\r\n"
                    + body);
    }

    static HttpAnswer raw (const juce::String& text)
    {
        HttpAnswer a;
        a.bytes.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
        return a;
    }
};

// A small HTTP server on 127.0.0.1 with scripted answers, for tests only. Every connection
// is served on its own thread; the server stops, and waits for them, when destroyed.
class LoopbackHttpServer
{
public:
    using Script = std::function<HttpAnswer (const juce::String& path)>;

    explicit LoopbackHttpServer (Script s) : script (std::move (s))
    {
        // Port 0 lets the system choose a free port, which port() then reports. On failure no
        // acceptor thread exists, hence the joinable() test in the destructor.
        if (! listener.createListener (0, "127.0.0.1"))
            return;
        // Started in the constructor's body, when the members declared after the thread, which the
        // loop uses, have been built.
        acceptor = std::thread ([this] { acceptLoop(); });
    }

    ~LoopbackHttpServer()
    {
        // The flag is set before the listener closes, so the acceptor finds it set when its wait
        // ends. Once the acceptor is joined, no further connection threads can be added.
        stopping = true;
        listener.close();
        if (acceptor.joinable())
            acceptor.join();
        std::lock_guard<std::mutex> guard (lock);
        for (auto& t : connections)
            if (t.joinable())
                t.join();
    }

    int port() const { return listener.getBoundPort(); }
    juce::String address() const { return "http://127.0.0.1:" + juce::String (port()); }

    juce::StringArray requestedPaths() const
    {
        std::lock_guard<std::mutex> guard (lock);
        return paths;
    }

private:
    void acceptLoop()
    {
        while (! stopping)
        {
            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
            if (client == nullptr || stopping)
                return;
            std::lock_guard<std::mutex> guard (lock);
            // The thread's function owns the socket, which therefore lives until serve returns.
            // Finished threads stay in the list until the destructor joins them.
            connections.emplace_back ([this, c = std::shared_ptr<juce::StreamingSocket> (std::move (client))] { serve (*c); });
        }
    }

    // Sends everything, waiting while the client's window is full; false if the client left.
    bool writeAll (juce::StreamingSocket& client, const char* data, size_t size)
    {
        for (size_t sent = 0; sent < size && ! stopping;)
        {
            if (client.waitUntilReady (false, 2000) != 1)
                return false;
            // A write may take only part of the data, so the loop goes on from what was sent.
            const int n = client.write (data + sent, static_cast<int> (size - sent));
            if (n < 0)
                return false;
            sent += static_cast<size_t> (n);
        }
        return true;
    }

    void serve (juce::StreamingSocket& client)
    {
        // Read the request head, bounded, and take the path from its first line.
        juce::MemoryBlock head;
        char buffer[1024];
        // The bound is tested before each read, so the head can reach 16383 + 1024 = 17407 bytes
        // at most.
        while (head.getSize() < 16384 && ! head.toString().contains ("\r\n\r\n"))
        {
            if (client.waitUntilReady (true, 2000) != 1)
                return;
            const int got = client.read (buffer, sizeof (buffer), false);
            if (got <= 0)
                return;
            head.append (buffer, static_cast<size_t> (got));
        }
        // "GET /a/b HTTP/1.1" gives "/a/b": the text between the first two spaces of the first
        // line.
        const auto path = head.toString().upToFirstOccurrenceOf ("\r\n", false, false).fromFirstOccurrenceOf (" ", false, false)
                              .upToFirstOccurrenceOf (" ", false, false);
        {
            std::lock_guard<std::mutex> guard (lock);
            paths.add (path);
        }

        // Called without the lock and on the connection's own thread, so a script can run for
        // several clients at once.
        const auto answer = script (path);
        // Sleeps in steps of 10 ms so that a stop is noticed soon; a delay of 25 ms becomes three
        // steps, 30 ms.
        for (int waited = 0; waited < answer.delayMs && ! stopping; waited += 10)
            juce::Thread::sleep (10);

        for (int round = 0; round <= answer.repeatBody && ! stopping; ++round)
        {
            if (answer.trickleBytesPerSecond <= 0)
            {
                if (! writeAll (client, static_cast<const char*> (answer.bytes.getData()), answer.bytes.getSize()))
                    return;
                continue;
            }
            // Ten pieces a second: 50 bytes per second sends 5 bytes every 100 ms. A piece is at
            // least one byte, so rates below 10 still send about 10 bytes per second.
            const int step = juce::jmax (1, answer.trickleBytesPerSecond / 10);
            for (size_t sent = 0; sent < answer.bytes.getSize() && ! stopping; sent += static_cast<size_t> (step))
            {
                const auto n = juce::jmin (static_cast<size_t> (step), answer.bytes.getSize() - sent);
                if (! writeAll (client, static_cast<const char*> (answer.bytes.getData()) + sent, n))
                    return;
                juce::Thread::sleep (100);
            }
        }
        client.close();
    }

    Script script;
    juce::StreamingSocket listener;
    std::thread acceptor;
    std::atomic<bool> stopping { false };
    mutable std::mutex lock;
    std::list<std::thread> connections;
    juce::StringArray paths;
};
} // namespace testing_support
