#pragma once

namespace tessaravine
{

// Ctrl-C, a kill or a closed terminal stops a render between two blocks: the unfinished output is
// removed, whatever was at the output's place stays as it was, and the tool exits with 128 plus
// the signal's number, as shells expect.
namespace Interruption
{
// Catches SIGINT, SIGTERM and, where there is one, SIGHUP.
void catchSignals();

// The signal that asked the tool to stop, or 0.
int signalReceived() noexcept;
} // namespace Interruption
} // namespace tessaravine
