#pragma once

#include "RootUnit.h"
#include "Vst3Instance.h"

#include <pluginterfaces/vst/ivstchannelcontextinfo.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>

namespace tessaravine::vst3
{

// The host's view of the parameters and the window. Once the host connects it to its component,
// it reads and sets the values of the processor they share, opens the window on it, and passes
// what the user changes there to the host as edits (so the host records them as automation).
// Before that, or when the host keeps the two apart, it answers from an instance of its own.
class Vst3Controller : public Vst::IEditController,
                       public Vst::IEditController2,
                       public Vst::IConnectionPoint,
                       public RootUnit,
                       public Vst::IMidiMapping,
                       public Vst::ChannelContext::IInfoListener,
                       private juce::AudioProcessorParameter::Listener
{
public:
    Vst3Controller();
    virtual ~Vst3Controller();

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
    TESSARAVINE_VST3_REFCOUNT

    // IPluginBase
    tresult PLUGIN_API initialize (FUnknown*) override { return kResultOk; }
    tresult PLUGIN_API terminate() override;

    // IEditController
    tresult PLUGIN_API setComponentState (IBStream* state) override;
    tresult PLUGIN_API setState (IBStream*) override { return kNotImplemented; }
    tresult PLUGIN_API getState (IBStream*) override { return kNotImplemented; }
    int32 PLUGIN_API getParameterCount() override { return numPluginParameters + 1; }
    tresult PLUGIN_API getParameterInfo (int32 index, Vst::ParameterInfo& info) override;
    tresult PLUGIN_API getParamStringByValue (Vst::ParamID id, Vst::ParamValue value, Vst::String128 text) override;
    tresult PLUGIN_API getParamValueByString (Vst::ParamID id, Vst::TChar* text, Vst::ParamValue& value) override;
    Vst::ParamValue PLUGIN_API normalizedParamToPlain (Vst::ParamID, Vst::ParamValue value) override { return value; }
    Vst::ParamValue PLUGIN_API plainParamToNormalized (Vst::ParamID, Vst::ParamValue value) override { return value; }
    Vst::ParamValue PLUGIN_API getParamNormalized (Vst::ParamID id) override;
    tresult PLUGIN_API setParamNormalized (Vst::ParamID id, Vst::ParamValue value) override;
    tresult PLUGIN_API setComponentHandler (Vst::IComponentHandler* handler) override;
    IPlugView* PLUGIN_API createView (FIDString name) override;

    // IEditController2
    tresult PLUGIN_API setKnobMode (Vst::KnobMode) override { return kResultFalse; }
    tresult PLUGIN_API openHelp (TBool) override { return kResultFalse; }
    tresult PLUGIN_API openAboutBox (TBool) override { return kResultFalse; }

    // IConnectionPoint
    tresult PLUGIN_API connect (Vst::IConnectionPoint* other) override;
    tresult PLUGIN_API disconnect (Vst::IConnectionPoint* other) override;
    tresult PLUGIN_API notify (Vst::IMessage* message) override;

    // IMidiMapping: no MIDI.
    tresult PLUGIN_API getMidiControllerAssignment (int32, int16, Vst::CtrlNumber, Vst::ParamID&) override { return kResultFalse; }

    // IInfoListener: the track's name and colour.
    tresult PLUGIN_API setChannelContextInfos (Vst::IAttributeList* list) override;

private:
    // By index in the host's order (the host's bypass last).
    juce::AudioProcessorParameter& parameterAt (int index) noexcept;
    TessaravineAudioProcessor& processor() noexcept;
    void attachTo (std::shared_ptr<Vst3Instance> shared);
    void detach();

    tresult describeParameter (int32 index, Vst::ParameterInfo& info);
    tresult takeComponentState (IBStream* state);
    tresult takeChannelContext (Vst::IAttributeList& list);

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
#if JUCE_LINUX || JUCE_BSD
    PluginMessageThread messageThread;
#endif
    // Answers before the host connects the controller to its component.
    std::unique_ptr<TessaravineAudioProcessor> ownProcessor;
    juce::AudioParameterBool hostBypass;
    std::shared_ptr<Vst3Instance> instance;
    Vst::IComponentHandler* handler = nullptr;
    std::array<bool, numPluginParameters> gestureOpen {};
};
} // namespace tessaravine::vst3
