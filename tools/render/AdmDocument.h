#pragma once

// An ADM document (ITU-R BS.2076) read into what the render needs: for the chosen programme, each
// track of each object it plays, with its kind, its time in the programme, its gain and its
// positions over time. Every reference is resolved once, before any audio is read; a reference to
// what the document does not define, or one that leads back to itself, is refused with its ID.

#include "AdmChunks.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <variant>
#include <vector>

namespace tessaravine::adm
{

enum class Kind
{
    directSpeakers,
    matrix,
    objects,
    hoa,
    binaural,
};

juce::String describe (Kind kind);

// A place as ADM gives it: polar (azimuth anticlockwise in degrees, so +30 is front left;
// elevation; distance, 1 being the reference distance) or Cartesian (X to the right, Y to the
// front, Z up, the reference distance being 1).
struct Position
{
    bool cartesian = false;
    double azimuth = 0.0, elevation = 0.0, distance = 1.0;
    double x = 0.0, y = 1.0, z = 0.0;

    // The same place as azimuth and distance: the plan has no height.
    double azimuthOnThePlan() const;
    double distanceOnThePlan() const;
};

// One audioBlockFormat of an object: from `start` (seconds, within the object) it moves to
// `position` over `interpolation` seconds (negative: the whole block, as when it does not jump)
// and holds it.
struct Block
{
    double start = 0.0;
    std::optional<double> duration;
    Position position;
    double gain = 1.0; // linear
    double interpolation = -1.0;
};

// One track of an object in the programme.
struct Track
{
    juce::String name; // the object's, and for a loudspeaker its label
    Kind kind = Kind::objects;
    int channel = 0;        // the file's
    int secondChannel = -1; // a binaural pair's right ear
    bool isLfe = false;
    double start = 0.0;                 // seconds in the programme
    std::optional<double> duration;     // to the end of the file when empty
    double gain = 1.0;                  // the objects' gains, linear
    std::vector<Block> blocks;          // of an object, in time order; a loudspeaker's one place
};

struct Programme
{
    juce::String id, name;
    std::vector<Track> tracks;
    juce::StringArray leftOut; // what the render does not take, once each
};

struct Options
{
    std::optional<juce::String> programmeId;
    int fileChannels = 0;
    bool skipUnsupported = false; // HOA and Matrix content left out instead of refused
};

// The fault, naming the element or ID where it is.
struct Fault
{
    juce::String problem;
};

std::variant<Programme, Fault> readProgramme (const AdmChunks& chunks, const Options& options);
} // namespace tessaravine::adm
