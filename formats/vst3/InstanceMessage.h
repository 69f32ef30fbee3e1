#pragma once

#include "Vst3Basics.h"

#include <pluginterfaces/vst/ivstattributes.h>
#include <pluginterfaces/vst/ivstmessage.h>

namespace tessaravine::vst3
{

// The message a component sends its controller when the host connects them: the number of the
// instance they share. Made by the plug-in itself, so it reaches the controller through hosts that
// pass messages on between the two as well as through those that connect them directly.
class InstanceMessage : public Vst::IMessage, public Vst::IAttributeList
{
public:
    static constexpr const char* id = "TessaravineInstance";
    static constexpr const char* numberAttribute = "number";

    explicit InstanceMessage (int64 instanceNumber) : number (instanceNumber) {}
    virtual ~InstanceMessage() = default;

    // The instance number a message carries; false for any other message.
    static bool read (Vst::IMessage* message, int64& instanceNumber);

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
    TESSARAVINE_VST3_REFCOUNT

    FIDString PLUGIN_API getMessageID() override { return id; }
    void PLUGIN_API setMessageID (FIDString) override {}
    Vst::IAttributeList* PLUGIN_API getAttributes() override { return this; }

    tresult PLUGIN_API setInt (AttrID, int64) override { return kResultFalse; }
    tresult PLUGIN_API getInt (AttrID attribute, int64& value) override;
    tresult PLUGIN_API setFloat (AttrID, double) override { return kResultFalse; }
    tresult PLUGIN_API getFloat (AttrID, double&) override { return kResultFalse; }
    tresult PLUGIN_API setString (AttrID, const Vst::TChar*) override { return kResultFalse; }
    tresult PLUGIN_API getString (AttrID, Vst::TChar*, uint32) override { return kResultFalse; }
    tresult PLUGIN_API setBinary (AttrID, const void*, uint32) override { return kResultFalse; }
    tresult PLUGIN_API getBinary (AttrID, const void*&, uint32&) override { return kResultFalse; }

private:
    const int64 number;
};
} // namespace tessaravine::vst3
