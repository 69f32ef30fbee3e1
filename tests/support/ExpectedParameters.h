#pragma once

// The eight parameters as a host must see them, written down once for every test that checks
// them (directly, through the VST3 host and in the LV2 description). Deliberately not read from
// the product's parameter table: a change there must show here.
namespace testing_support
{
struct ExpectedParameter
{
    const char* id;
    const char* name;
    const char* label;
    float normalisedDefault;
    const char* defaultText; // as the host shows it
    const char* plainDefault, *minimum, *maximum; // plain values, as the LV2 description writes them
};

inline constexpr ExpectedParameter expectedParameters[] = {
    { "sourceX", "Source X", "", 0.5f, "0.000", "0", "-1", "1" },
    { "sourceY", "Source Y", "", 0.56f, "0.120", "0.12", "-1", "1" },
    { "sourceDirection", "Source Direction", "deg", 1.0f, "180.00", "180", "-180", "180" },
    { "listenerDirection", "Listener Direction", "deg", 0.5f, "0.00", "0", "-180", "180" },
    { "blur", "Surface Blur", "", 0.55f, "0.550", "0.55", "0", "1" },
    { "output", "Output", "dB", 2.0f / 3.0f, "0.00", "0", "-24", "12" },
    { "mix", "Mix", "", 1.0f, "1.000", "1", "0", "1" },
    { "bypass", "Bypass", "", 0.0f, "Off", "0", "0", "1" },
};
} // namespace testing_support
