/*
 * Answers the host's questions about parameters from one of two processors: its own until a
 * message names a living instance, the shared one from then until detach. The instance pointer
 * holds that choice. Host values enter through setParamNormalized; changes made in the window
 * arrive at the listener callbacks and leave as edits on the handler. Listeners sit only on the
 * shared processor's parameters, so attachTo and detach must stay matched.
 */
#include "Vst3Controller.h"

#include "HostChunk.h"
#include "InstanceMessage.h"
#include "Vst3View.h"
#include "formats/HostValue.h"

#include <cmath>
#include <cstring>

namespace tessaravine::vst3
{

Vst3Controller::Vst3Controller()
    : ownProcessor (std::make_unique<TessaravineAudioProcessor>()),
      hostBypass (juce::ParameterID { hostBypassTag, 0 }, "Bypass", false)
{
}

Vst3Controller::~Vst3Controller()
{
    // The shared processor can outlive this controller, and its parameters would go on calling a
    // destroyed listener.
    detach();
    setComponentHandler (nullptr);
}

tresult Vst3Controller::queryInterface (const TUID iid, void** obj)
{
    if (offer<Vst::IEditController> (this, iid, obj) || offer<Vst::IEditController2> (this, iid, obj)
        || offer<Vst::IConnectionPoint> (this, iid, obj) || offer<Vst::IUnitInfo> (this, iid, obj)
        || offer<Vst::IMidiMapping> (this, iid, obj) || offer<Vst::ChannelContext::IInfoListener> (this, iid, obj))
        return kResultOk;
    return offerBaseOrRefuse<Vst::IEditController, IPluginBase> (this, iid, obj);
}

tresult Vst3Controller::terminate()
{
    detach();
    setComponentHandler (nullptr);
    return kResultOk;
}

TessaravineAudioProcessor& Vst3Controller::processor() noexcept
{
    // Chosen anew at each call, so a reference taken before attachTo or detach may belong to the
    // other processor afterwards.
    return instance != nullptr ? instance->getProcessor() : *ownProcessor;
}

juce::AudioProcessorParameter& Vst3Controller::parameterAt (int index) noexcept
{
    if (index == numPluginParameters)
        return hostBypass;
    return *processor().parameters.getParameter (parameterTable[index].id);
}

tresult Vst3Controller::getParameterInfo (int32 index, Vst::ParameterInfo& info)
{
    // The upper bound is inclusive: index numPluginParameters is the bypass, one past the
    // plug-in's own parameters.
    if (index < 0 || index > numPluginParameters)
        return kInvalidArgument;
    return withoutThrowing (kInternalError, [&] { return describeParameter (index, info); });
}

tresult Vst3Controller::describeParameter (int32 index, Vst::ParameterInfo& info)
{
    const auto& parameter = parameterAt (index);
    info.id = hostParameterIds()[static_cast<size_t> (index)];
    toHostText (parameter.getName (128), info.title);
    toHostText (parameter.getName (8), info.shortTitle);
    toHostText (parameter.getLabel(), info.units);
    const auto steps = parameter.getNumSteps();
    // The host counts the intervals between values, JUCE the values: a switch with 2 steps reports
    // 1. Zero means continuous, which also covers 0x7fffffff, JUCE's default step count for a
    // parameter without steps.
    info.stepCount = parameter.isDiscrete() && steps > 0 && steps < 0x7fffffff ? steps - 1 : 0;
    info.defaultNormalizedValue = parameter.getDefaultValue();
    info.unitId = Vst::kRootUnitId;
    info.flags = Vst::ParameterInfo::kCanAutomate | (index == numPluginParameters ? Vst::ParameterInfo::kIsBypass : 0);
    return kResultOk;
}

tresult Vst3Controller::getParamStringByValue (Vst::ParamID id, Vst::ParamValue value, Vst::String128 text)
{
    const auto index = indexOfHostParameter (id);
    // NaN must be refused here, since it compares false with both limits and would pass through
    // jlimit unchanged.
    if (index < 0 || text == nullptr || ! std::isfinite (value))
        return kResultFalse;
    return withoutThrowing (kInternalError, [&] {
        toHostText (parameterAt (index).getText (static_cast<float> (juce::jlimit (0.0, 1.0, value)), 128), text, 128);
        return kResultOk;
    });
}

tresult Vst3Controller::getParamValueByString (Vst::ParamID id, Vst::TChar* text, Vst::ParamValue& value)
{
    const auto index = indexOfHostParameter (id);
    if (index < 0 || text == nullptr)
        return kResultFalse;
    return withoutThrowing (kInternalError, [&] {
        // The host's text field holds what the user typed: "nan" or "inf" is no value, and the
        // host is told so rather than handed a number that is not one.
        const auto typed = parameterAt (index).getValueForText (fromHostText (text, 128));
        if (! std::isfinite (typed))
            return kResultFalse;
        value = typed;
        return kResultOk;
    });
}

Vst::ParamValue Vst3Controller::getParamNormalized (Vst::ParamID id)
{
    const auto index = indexOfHostParameter (id);
    if (index < 0)
        return 0.0;
    // Once attached, the switch lives in the shared atomic; the local hostBypass is no longer
    // updated and may be out of date.
    if (index == numPluginParameters && instance != nullptr)
        return instance->hostBypassed.load() ? 1.0 : 0.0;
    return parameterAt (index).getValue();
}

tresult Vst3Controller::setParamNormalized (Vst::ParamID id, Vst::ParamValue value)
{
    const auto index = indexOfHostParameter (id);
    if (index < 0 || ! std::isfinite (value))
        return kResultFalse;
    // The bypass test comes first because parameterTable has no entry at that index.
    const auto isSwitch = index == numPluginParameters || parameterTable[index].isSwitch;
    const auto normalised = isSwitch ? onOrOff (value) : static_cast<float> (juce::jlimit (0.0, 1.0, value));
    if (instance == nullptr)
    {
        parameterAt (index).setValue (normalised);
        return kResultOk;
    }
    // While the host plays, the values reach the sound through its automation, to the sample:
    // its controller calls, which lag behind, are left out.
    if (instance->hostIsPlaying.load())
        return kResultOk;
    if (index == numPluginParameters)
    {
        instance->hostBypassed.store (normalised >= 0.5f);
        return kResultOk;
    }
    auto& parameter = parameterAt (index);
    if (parameter.getValue() == normalised)
        return kResultOk;
    return withoutThrowing (kInternalError, [&] {
        // The listeners are called before sendValueChangedMessageToListeners returns, this
        // controller among them. While the scope lives, valuesComeFromHost() is true and
        // parameterValueChanged sends nothing, so the host's own value does not return to it as an
        // edit.
        const Vst3Instance::ScopedValuesFromHost fromTheHost (*instance);
        parameter.setValue (normalised);
        parameter.sendValueChangedMessageToListeners (normalised);
        return kResultOk;
    });
}

tresult Vst3Controller::setComponentState (IBStream* state)
{
    return withoutThrowing (kInternalError, [&] { return takeComponentState (state); });
}

tresult Vst3Controller::takeComponentState (IBStream* state)
{
    // Connected, the values are the component's own; apart, they are read from its state.
    if (instance == nullptr && state != nullptr)
    {
        if (const auto chunk = HostChunk::read (*state))
        {
            const auto& parts = chunk->parts;
            // Each part of the state is optional: without a bypass or processor state, the present
            // value stays.
            if (parts.hostBypassed.has_value())
                parameterAt (numPluginParameters).setValue (*parts.hostBypassed ? 1.0f : 0.0f);
            if (parts.processorStateSize > 0)
                ownProcessor->setStateInformation (parts.processorState, static_cast<int> (parts.processorStateSize));
        }
    }
    if (handler != nullptr)
        handler->restartComponent (Vst::kParamValuesChanged);
    return kResultOk;
}

tresult Vst3Controller::setComponentHandler (Vst::IComponentHandler* newHandler)
{
    holdReference (handler, newHandler);
    return kResultOk;
}

IPlugView* Vst3Controller::createView (FIDString name)
{
    // The editor works only on the shared processor. The view takes its own shared_ptr, so that
    // processor stays alive while the view exists, even after a disconnect.
    if (instance == nullptr || name == nullptr || std::strcmp (name, Vst::ViewType::kEditor) != 0
        || ! instance->getProcessor().hasEditor())
        return nullptr;
    return withoutThrowing (static_cast<IPlugView*> (nullptr), [&]() -> IPlugView* { return new Vst3View (instance); });
}

//==================================================================================================
tresult Vst3Controller::connect (Vst::IConnectionPoint* other)
{
    // Connecting only accepts the peer; attaching waits for notify, which brings the instance's
    // number.
    return other != nullptr ? kResultOk : kInvalidArgument;
}

tresult Vst3Controller::disconnect (Vst::IConnectionPoint*)
{
    detach();
    return kResultOk;
}

tresult Vst3Controller::notify (Vst::IMessage* message)
{
    int64 number = 0;
    if (! InstanceMessage::read (message, number))
        return kResultFalse;
    return withoutThrowing (kInternalError, [&] {
        if (auto shared = Vst3Instance::find (number))
            attachTo (std::move (shared));
        return kResultOk;
    });
}

void Vst3Controller::attachTo (std::shared_ptr<Vst3Instance> shared)
{
    // A repeated message must change nothing: detaching here would clear gestureOpen in the middle
    // of a drag.
    if (shared == instance)
        return;
    detach();
    instance = std::move (shared);
    for (int i = 0; i < numPluginParameters; ++i)
        parameterAt (i).addListener (this);
    // The host may have read its values from the controller's own processor, so it is asked to
    // read them again.
    if (handler != nullptr)
        handler->restartComponent (Vst::kParamValuesChanged);
}

void Vst3Controller::detach()
{
    if (instance == nullptr)
        return;
    // This has to run before the reset: parameterAt follows instance, and afterwards it would
    // reach the controller's own parameters, leaving the listener on the shared ones.
    for (int i = 0; i < numPluginParameters; ++i)
        parameterAt (i).removeListener (this);
    instance.reset();
    // A flag left true would let the next instance's first change go out without a beginEdit.
    gestureOpen.fill (false);
}

// What changes on the message thread and did not come from the host (the window, a preset) goes
// to the host as an edit: inside the user's gesture, or as a gesture of its own.
void Vst3Controller::parameterValueChanged (int parameterIndex, float newValue)
{
    // JUCE passes the parameter's position in the processor, and it is used unchanged as an index
    // in the host's order, so both orders must agree. Calls from other threads are dropped.
    if (handler == nullptr || instance == nullptr || instance->valuesComeFromHost()
        || parameterIndex < 0 || parameterIndex >= numPluginParameters
        || ! juce::MessageManager::existsAndIsCurrentThread())
        return;
    const auto id = hostParameterIds()[static_cast<size_t> (parameterIndex)];
    const auto inGesture = gestureOpen[static_cast<size_t> (parameterIndex)];
    // A preset change outside a gesture sends beginEdit, performEdit and endEdit; during a drag
    // only performEdit goes out, as parameterGestureChanged has already sent the beginEdit.
    if (! inGesture)
        handler->beginEdit (id);
    handler->performEdit (id, newValue);
    if (! inGesture)
        handler->endEdit (id);
}

void Vst3Controller::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    if (handler == nullptr || instance == nullptr || parameterIndex < 0 || parameterIndex >= numPluginParameters
        || ! juce::MessageManager::existsAndIsCurrentThread())
        return;
    auto& open = gestureOpen[static_cast<size_t> (parameterIndex)];
    // A second start, or an end whose start was cleared by detach, is dropped, so an endEdit from
    // here always follows its own beginEdit.
    if (open == gestureIsStarting)
        return;
    open = gestureIsStarting;
    const auto id = hostParameterIds()[static_cast<size_t> (parameterIndex)];
    if (gestureIsStarting)
        handler->beginEdit (id);
    else
        handler->endEdit (id);
}

tresult Vst3Controller::setChannelContextInfos (Vst::IAttributeList* list)
{
    if (list == nullptr || instance == nullptr)
        return kResultOk;
    return withoutThrowing (kInternalError, [&] { return takeChannelContext (*list); });
}

tresult Vst3Controller::takeChannelContext (Vst::IAttributeList& list)
{
    juce::AudioProcessor::TrackProperties track;
    Vst::String128 name {};
    // The size is in bytes, not characters.
    if (list.getString (Vst::ChannelContext::kChannelNameKey, name, sizeof (name)) == kResultTrue)
        track.name = fromHostText (name);
    int64 colour = 0;
    if (list.getInt (Vst::ChannelContext::kChannelColorKey, colour) == kResultTrue)
    {
        // The colour is packed in the low 32 bits as alpha, red, green, blue: 0xFF336699 gives
        // alpha 0xFF, red 0x33, green 0x66 and blue 0x99.
        const auto argb = static_cast<uint32> (colour);
        track.colour = juce::Colour (Vst::ChannelContext::GetRed (argb), Vst::ChannelContext::GetGreen (argb),
                                     Vst::ChannelContext::GetBlue (argb), Vst::ChannelContext::GetAlpha (argb));
    }
    // Off the message thread the update is posted with a copy of the track. The weak pointer keeps
    // a waiting call from prolonging the instance's life; if it has gone by then, the update is
    // dropped.
    if (juce::MessageManager::existsAndIsCurrentThread())
        instance->getProcessor().updateTrackProperties (track);
    else
        juce::MessageManager::callAsync ([weak = std::weak_ptr<Vst3Instance> (instance), track] {
            if (auto shared = weak.lock())
                shared->getProcessor().updateTrackProperties (track);
        });
    return kResultOk;
}
} // namespace tessaravine::vst3
