#pragma once

// Things a user's folder can hold where one of our files should be.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace testing_support
{
inline void makeFifo (const juce::File& f)
{
    f.getParentDirectory().createDirectory();
    ASSERT_EQ (mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0);
}

inline void linkToDevZero (const juce::File& f)
{
    f.getParentDirectory().createDirectory();
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (f, true));
}
} // namespace testing_support
