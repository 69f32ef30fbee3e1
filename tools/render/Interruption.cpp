/*
 * The handler only stores the signal's number, all that is sure to be allowed there; the work
 * polls it with signalReceived().
 */
#include "Interruption.h"

#include <csignal>

namespace tessaravine
{

namespace
{
volatile std::sig_atomic_t received = 0;

extern "C" void remember (int signal)
{
    received = signal;
}
} // namespace

void Interruption::catchSignals()
{
    std::signal (SIGINT, remember);
    std::signal (SIGTERM, remember);
#ifdef SIGHUP
    std::signal (SIGHUP, remember);
#endif
}

int Interruption::signalReceived() noexcept
{
    return received;
}
} // namespace tessaravine
