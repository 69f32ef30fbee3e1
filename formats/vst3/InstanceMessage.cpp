/*
 * Serves as a message and as its own attribute list, which holds a single number. On the receiving
 * side read() goes through the interfaces alone, checking the ID before it asks for the number.
 */
#include "InstanceMessage.h"

#include <cstring>

namespace tessaravine::vst3
{

tresult InstanceMessage::queryInterface (const TUID iid, void** obj)
{
    if (offer<Vst::IMessage> (this, iid, obj) || offer<Vst::IAttributeList> (this, iid, obj))
        return kResultOk;
    // Both bases derive from FUnknown, so the way to it is named; a plain conversion would be
    // ambiguous.
    return offerBaseOrRefuse<Vst::IMessage> (this, iid, obj);
}

tresult InstanceMessage::getInt (AttrID attribute, int64& value)
{
    if (attribute == nullptr || std::strcmp (attribute, numberAttribute) != 0)
        return kResultFalse;
    value = number;
    return kResultOk;
}

bool InstanceMessage::read (Vst::IMessage* message, int64& instanceNumber)
{
    if (message == nullptr || message->getMessageID() == nullptr || std::strcmp (message->getMessageID(), id) != 0)
        return false;
    auto* attributes = message->getAttributes();
    return attributes != nullptr && attributes->getInt (numberAttribute, instanceNumber) == kResultOk;
}
} // namespace tessaravine::vst3
