/*
 * Checks the plug-in's eight parameters as a host sees them: their order and descriptions, then
 * how typed text and raw host values turn into stored ones. Two scales meet here:
 * setValueNotifyingHost and getValue work on the normalised 0 to 1, while setReal and realValue
 * use the parameter's own units. Each test builds its own processor, so no setting leaks from one
 * to the next.
 */
#include "support/ExpectedParameters.h"
#include "support/ProcessorFixtures.h"

using namespace testing_support;


TEST (Parameters, EightInTableOrderWithNamesLabelsAndDefaults)
{
    TessaravineAudioProcessor processor;
    const auto& params = processor.getParameters();
    // Fatal on a mismatch, because the loop below indexes eight entries.
    ASSERT_EQ (params.size(), 8);

    for (int i = 0; i < 8; ++i)
    {
        const auto& row = expectedParameters[i];
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (param, nullptr);
        SCOPED_TRACE (row.id);
        EXPECT_EQ (param->getParameterID(), row.id);
        EXPECT_EQ (param->getVersionHint(), 0);
        EXPECT_EQ (param->getName (100), row.name);
        EXPECT_EQ (param->getLabel(), row.label);
        EXPECT_NEAR (param->getValue(), row.normalisedDefault, 1e-6);
        EXPECT_NEAR (param->getDefaultValue(), row.normalisedDefault, 1e-6);
        EXPECT_EQ (param->getCurrentValueAsText(), row.defaultText);
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_FALSE (param->isMetaParameter());
    }
}

// The cases share one processor and run in order. Each bypass case after the first expects the
// opposite of what the one before it left, so a text that changed nothing would fail.
TEST (Parameters, TypedTextGoesThroughTheValueGrid)
{
    struct Case
    {
        const char* id;
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        { "sourceDirection", "200", "180.00" },
        { "output", "-30 dB", "-24.00" },
        { "mix", "no digits", "0.000" },
        { "sourceX", "0.12345", "0.123" },
        { "bypass", "yes", "On" },
        { "bypass", "0", "Off" },
        { "bypass", "true", "On" },
        { "bypass", "off", "Off" },
        { "bypass", "7", "On" },
    };

    TessaravineAudioProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " <- " + c.typed);
        auto& param = parameter (processor, c.id);
        param.setValueNotifyingHost (param.getValueForText (c.typed));
        EXPECT_EQ (param.getCurrentValueAsText(), c.shown);
    }
}

// sourceX runs from -1 to 1 in steps of 0.001: 0.5002 maps to 0.0004 and snaps to 0, 0.5003 maps
// to 0.0006 and snaps to 0.001. Above 1 the value is held at the top.
TEST (Parameters, HostValuesSnapToTheStep)
{
    TessaravineAudioProcessor processor;
    auto& x = parameter (processor, "sourceX");

    x.setValueNotifyingHost (0.5002f);
    EXPECT_EQ (x.getCurrentValueAsText(), "0.000");
    EXPECT_EQ (realValue (processor, "sourceX"), 0.0f);

    x.setValueNotifyingHost (0.5003f);
    EXPECT_EQ (x.getCurrentValueAsText(), "0.001");
    EXPECT_NEAR (realValue (processor, "sourceX"), 0.001f, 1e-6f);

    x.setValueNotifyingHost (1.7f);
    EXPECT_EQ (realValue (processor, "sourceX"), 1.0f);
}

// Both ends name the same direction, yet neither may be wrapped onto the other.
TEST (Parameters, ListenerDirectionKeepsBothEnds)
{
    TessaravineAudioProcessor processor;
    setReal (processor, "listenerDirection", -180.0f);
    EXPECT_EQ (realValue (processor, "listenerDirection"), -180.0f);
    setReal (processor, "listenerDirection", 180.0f);
    EXPECT_EQ (realValue (processor, "listenerDirection"), 180.0f);
}

TEST (Parameters, TextIsCutToTheHostsLength)
{
    TessaravineAudioProcessor processor;
    // The full text is "180.00"; four characters leave the bare point at the end.
    EXPECT_EQ (parameter (processor, "sourceDirection").getText (1.0f, 4), "180.");
}
