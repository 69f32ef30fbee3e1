/*
 * Plays the host's part in VST3 directly on the SDK's interfaces: it loads a module, makes and
 * connects its component and controller, runs audio and state through them, and writes what they
 * report as text. A Module has to outlive each Plugin made from it, because the objects' code
 * lives in the loaded library. A Plugin is set up, started, given blocks and then stopped, in that
 * order. The stream, queue, handler and application classes are the host objects the plug-in is
 * handed along the way.
 */
#include "RawVst3Host.h"

#include <pluginterfaces/base/ustring.h>
#include <pluginterfaces/vst/ivstchannelcontextinfo.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>
#include <pluginterfaces/vst/ivstnoteexpression.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <sstream>

#if defined(_WIN32)
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

namespace rawvst3
{
namespace
{
// Knows the one interface and FUnknown. Any other id sets the result to null and gives
// kNoInterface, so the plug-in finds a host with no optional extras on that object.
template <typename Interface>
tresult answer (Interface* self, const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual (iid, Interface::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
    {
        *obj = self;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

// A result that is not null carries a reference of its own, as queryInterface adds one, and the
// caller must release it. A null object or a refusal both give null.
template <typename Interface>
Interface* ask (FUnknown* object)
{
    void* result = nullptr;
    if (object != nullptr && object->queryInterface (Interface::iid, &result) == kResultOk)
        return static_cast<Interface*> (result);
    return nullptr;
}

// Null when the module does not export the name, so callers test the result before they call
// through it.
void* symbol (void* handle, const char* name)
{
#if defined(_WIN32)
    return reinterpret_cast<void*> (GetProcAddress (static_cast<HMODULE> (handle), name));
#else
    return dlsym (handle, name);
#endif
}
} // namespace

// A null pointer gives an empty string. As an example, the degree sign 0xB0 takes the two-byte
// branch: 0xC0 | 2 and 0x80 | 0x30 make the bytes C2 B0.
std::string toUtf8 (const Vst::TChar* text)
{
    std::string result;
    for (; text != nullptr && *text != 0; ++text)
    {
        const auto c = static_cast<uint32> (*text);
        if (c < 0x80)
            result += static_cast<char> (c);
        else if (c < 0x800)
            result += { static_cast<char> (0xC0 | (c >> 6)), static_cast<char> (0x80 | (c & 0x3F)) };
        else
            result += { static_cast<char> (0xE0 | (c >> 12)), static_cast<char> (0x80 | ((c >> 6) & 0x3F)),
                        static_cast<char> (0x80 | (c & 0x3F)) };
    }
    return result;
}

std::string hexOf (const void* data, size_t size)
{
    std::ostringstream out;
    const auto* bytes = static_cast<const unsigned char*> (data);
    // The width lasts for one output only, so it is set again for each byte; the cast to int
    // prints a number where a char would print as a character. The bytes 0x0A and 0xFF give
    // "0aff".
    for (size_t i = 0; i < size; ++i)
        out << std::hex << std::setw (2) << std::setfill ('0') << static_cast<int> (bytes[i]);
    return out.str();
}

//==================================================================================================
tresult MemoryStream::queryInterface (const TUID iid, void** obj) { return answer<IBStream> (this, iid, obj); }

// A short read still succeeds, and the count tells the caller how much came. With 10 bytes held
// and the position at 8, a request for 4 copies 2 and reports 2. A negative request, or a position
// past the end, gives 0.
tresult MemoryStream::read (void* buffer, int32 numBytes, int32* numBytesRead)
{
    const auto available = std::max<int64> (0, static_cast<int64> (bytes.size()) - position);
    const auto n = static_cast<int32> (std::min<int64> (std::max (numBytes, 0), available));
    if (n > 0)
        std::memcpy (buffer, bytes.data() + position, static_cast<size_t> (n));
    position += n;
    if (numBytesRead != nullptr)
        *numBytesRead = n;
    return kResultOk;
}

tresult MemoryStream::write (void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytes < 0 || (numBytes > 0 && buffer == nullptr))
        return kInvalidArgument;
    // Writes over what is there and grows the buffer only past its end: with 10 bytes and the
    // position at 8, writing 4 makes it 12 long. If a seek left the position beyond the end, the
    // gap is filled with zeros.
    if (static_cast<size_t> (position + numBytes) > bytes.size())
        bytes.resize (static_cast<size_t> (position + numBytes));
    if (numBytes > 0)
        std::memcpy (bytes.data() + position, buffer, static_cast<size_t> (numBytes));
    position += numBytes;
    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;
    return kResultOk;
}

// Refuses only a target before the start, and then leaves the position as it was. A target past
// the end is allowed. A mode other than set or current counts from the end.
tresult MemoryStream::seek (int64 pos, int32 mode, int64* result)
{
    const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : static_cast<int64> (bytes.size());
    if (base + pos < 0)
        return kResultFalse;
    position = base + pos;
    if (result != nullptr)
        *result = position;
    return kResultOk;
}

tresult MemoryStream::tell (int64* pos)
{
    if (pos != nullptr)
        *pos = position;
    return kResultOk;
}

tresult ValueQueue::queryInterface (const TUID iid, void** obj) { return answer<Vst::IParamValueQueue> (this, iid, obj); }

// An index out of range leaves both outputs untouched, so the caller has to look at the result
// before using them.
tresult ValueQueue::getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    if (index < 0 || index >= getPointCount())
        return kResultFalse;
    sampleOffset = points[static_cast<size_t> (index)].first;
    value = points[static_cast<size_t> (index)].second;
    return kResultOk;
}

tresult ParameterChanges::queryInterface (const TUID iid, void** obj) { return answer<Vst::IParameterChanges> (this, iid, obj); }

// Points at a queue this object holds, so the pointer must not be used after the object is gone.
Vst::IParamValueQueue* ParameterChanges::getParameterData (int32 index)
{
    return index >= 0 && index < getParameterCount() ? &queues[static_cast<size_t> (index)] : nullptr;
}

tresult ComponentHandler::queryInterface (const TUID iid, void** obj) { return answer<Vst::IComponentHandler> (this, iid, obj); }

// The handler's calls are kept as text in the order they arrive, so a whole gesture reads as
// "begin 5", "perform 5 0.25", "end 5".
tresult ComponentHandler::beginEdit (Vst::ParamID id)
{
    calls.push_back ("begin " + std::to_string (id));
    return kResultOk;
}

tresult ComponentHandler::performEdit (Vst::ParamID id, Vst::ParamValue value)
{
    // The stream's default of six significant digits shapes the logged value: 0.25 stays "0.25",
    // while a third becomes "0.333333".
    std::ostringstream text;
    text << "perform " << id << ' ' << value;
    calls.push_back (text.str());
    return kResultOk;
}

tresult ComponentHandler::endEdit (Vst::ParamID id)
{
    calls.push_back ("end " + std::to_string (id));
    return kResultOk;
}

tresult ComponentHandler::restartComponent (int32 flags)
{
    calls.push_back ("restart " + std::to_string (flags));
    return kResultOk;
}

tresult HostApplication::queryInterface (const TUID iid, void** obj) { return answer<Vst::IHostApplication> (this, iid, obj); }

// Widening each char is enough because the text is plain ASCII, and it is far shorter than the 128
// characters the array holds.
tresult HostApplication::getName (Vst::String128 name)
{
    const char* text = "Raw test host";
    size_t i = 0;
    for (; text[i] != 0; ++i)
        name[i] = static_cast<Vst::TChar> (text[i]);
    name[i] = 0;
    return kResultOk;
}

// Refuses every class, so a plug-in gets no message or attribute list objects from this host and
// has to manage without them.
tresult HostApplication::createInstance (TUID, TUID, void** obj)
{
    *obj = nullptr;
    return kResultFalse;
}

//==================================================================================================
Module::Module (const std::string& binaryPath)
{
#if defined(_WIN32)
    handle = LoadLibraryA (binaryPath.c_str());
    if (handle == nullptr)
        return;
    if (auto init = reinterpret_cast<bool (*)()> (symbol (handle, "InitDll")))
        entered = init();
#else
    // RTLD_NOW resolves the symbols at once, so a missing function fails the load here and not in
    // a later call. RTLD_LOCAL keeps the module's symbols from serving libraries loaded after it.
    handle = dlopen (binaryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return;
    // The entry function runs before the factory is asked for, and on this platform it takes the
    // library's handle. Its answer is kept so that the destructor calls the exit function only
    // after a successful entry.
    if (auto entry = reinterpret_cast<bool (*) (void*)> (symbol (handle, "ModuleEntry")))
        entered = entry (handle);
#endif
    if (auto get = reinterpret_cast<IPluginFactory* (*) ()> (symbol (handle, "GetPluginFactory")))
        factory = get();
}

// Undoes the loading in reverse. The factory is released while its code is still mapped, the exit
// function follows, and the library is unloaded last.
Module::~Module()
{
    if (factory != nullptr)
        factory->release();
#if defined(_WIN32)
    if (entered)
        if (auto exitFn = reinterpret_cast<bool (*)()> (symbol (handle, "ExitDll")))
            exitFn();
    if (handle != nullptr)
        FreeLibrary (static_cast<HMODULE> (handle));
#else
    if (entered)
        if (auto exitFn = reinterpret_cast<bool (*)()> (symbol (handle, "ModuleExit")))
            exitFn();
    if (handle != nullptr)
        dlclose (handle);
#endif
}

//==================================================================================================
Plugin::Plugin (Module& module, HostApplication& host)
{
    // Each failure from here on returns early, so the members that come later are not filled in.
    // Callers check isValid() before they use the object.
    if (module.factory == nullptr)
        return;
    PClassInfo info {};
    // Takes the first class in the audio effect category. The search ends there even when making
    // the object fails, so a second effect in the same module is not tried.
    for (int32 i = 0; i < module.factory->countClasses(); ++i)
        if (module.factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            void* made = nullptr;
            if (module.factory->createInstance (info.cid, Vst::IComponent::iid, &made) == kResultOk)
                component = static_cast<Vst::IComponent*> (made);
            break;
        }
    // The component is initialised before anything else is asked of it, and the controller
    // likewise below.
    if (component == nullptr || component->initialize (&host) != kResultOk)
        return;
    processor = ask<Vst::IAudioProcessor> (component);

    TUID controllerId {};
    void* made = nullptr;
    // The component names its controller's class, and the same factory then makes it as a separate
    // object. A component that names none ends the construction at the next check.
    if (component->getControllerClassId (controllerId) == kResultOk
        && module.factory->createInstance (controllerId, Vst::IEditController::iid, &made) == kResultOk)
        controller = static_cast<Vst::IEditController*> (made);
    if (controller == nullptr || controller->initialize (&host) != kResultOk)
        return;
    // Set before the two halves are connected, so that edits the controller reports from then on
    // are logged.
    controller->setComponentHandler (&handler);

    componentPoint = ask<Vst::IConnectionPoint> (component);
    controllerPoint = ask<Vst::IConnectionPoint> (controller);
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        // Each side learns of its peer only from its own connect call, so both are needed. They
        // are skipped unless both halves offer a connection point.
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
    }

    // The controller learns the component's state, as hosts do right after making both.
    MemoryStream state;
    if (component->getState (&state) == kResultOk)
    {
        // getState leaves the position after the last byte it wrote; without going back to the
        // start the controller would find nothing to read.
        state.position = 0;
        controller->setComponentState (&state);
    }
}

// Takes the plug-in down in the opposite order to its making: processing stops, the halves let go
// of each other, the extra interfaces are released, and then the controller goes before the
// component. Each of those two is terminated before its last release.
Plugin::~Plugin()
{
    if (active)
        stop();
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
    }
    // These three came from queryInterface and hold references besides the ones createInstance
    // gave. The casts give the list a single element type.
    for (FUnknown* p : { static_cast<FUnknown*> (componentPoint), static_cast<FUnknown*> (controllerPoint),
                         static_cast<FUnknown*> (processor) })
        if (p != nullptr)
            p->release();
    if (controller != nullptr)
    {
        // The handler goes away with this object, so the controller is told to forget it first.
        controller->setComponentHandler (nullptr);
        controller->terminate();
        controller->release();
    }
    if (component != nullptr)
    {
        component->terminate();
        component->release();
    }
}

// To be called while stopped, since VST3 sets bus arrangements and processing up on an inactive
// plug-in. Only the answer of setupProcessing is returned; a refused arrangement or bus does not
// show in the result.
tresult Plugin::setup (double sampleRate, int32 maxBlock, int32 mode)
{
    Vst::SpeakerArrangement inputs[] = { Vst::SpeakerArr::kStereo };
    Vst::SpeakerArrangement outputs[] = { Vst::SpeakerArr::kStereo };
    processor->setBusArrangements (inputs, 1, outputs, 1);
    component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
    Vst::ProcessSetup setup { mode, Vst::kSample32, maxBlock, sampleRate };
    return processor->setupProcessing (setup);
}

// Activation comes before processing, and stop() reverses the two. The result is that of setActive
// alone, and the flag makes the destructor call stop() if the caller has not.
tresult Plugin::start()
{
    const auto result = component->setActive (true);
    processor->setProcessing (true);
    active = true;
    return result;
}

void Plugin::stop()
{
    processor->setProcessing (false);
    component->setActive (false);
    active = false;
}

// Each of in and out is two channel pointers with room for numSamples floats, or null, which
// offers the plug-in no bus on that side. Null changes or context are passed on as they are.
tresult Plugin::process (float* const* in, float* const* out, int32 numSamples, ParameterChanges* changes, int32 sampleSize,
                         Vst::ProcessContext* context)
{
    Vst::AudioBusBuffers input {}, output {};
    input.numChannels = 2;
    // The SDK's field is not const. Only the constness of the pointer array is cast away here; the
    // samples were writable already.
    input.channelBuffers32 = const_cast<float**> (in);
    output.numChannels = 2;
    output.channelBuffers32 = const_cast<float**> (out);

    Vst::ProcessData data {};
    data.processMode = Vst::kRealtime;
    // Passed as given, while the buffers are always 32-bit floats and setup() always declares
    // kSample32. Another size therefore suits only a plug-in that refuses it without touching the
    // buffers.
    data.symbolicSampleSize = sampleSize;
    data.numSamples = numSamples;
    data.numInputs = in != nullptr ? 1 : 0;
    data.numOutputs = out != nullptr ? 1 : 0;
    data.inputs = in != nullptr ? &input : nullptr;
    data.outputs = out != nullptr ? &output : nullptr;
    data.inputParameterChanges = changes;
    data.processContext = context;
    return processor->process (data);
}

std::vector<char> Plugin::getState()
{
    MemoryStream stream;
    // The result is not looked at, so a component that fails gives whatever it wrote before that,
    // perhaps nothing.
    component->getState (&stream);
    return stream.bytes;
}

tresult Plugin::setState (const std::vector<char>& bytes)
{
    MemoryStream stream (bytes);
    const auto result = component->setState (&stream);
    // Both halves have to read the same bytes, and the component has moved the position. The
    // controller gets them even when the component refused, and only the component's answer is
    // returned.
    stream.position = 0;
    controller->setComponentState (&stream);
    return result;
}

// Compares whole titles, case included, and the first match wins. With no match it gives
// 0xffffffff, the SDK's value for no parameter.
Vst::ParamID Plugin::idOf (const std::string& title)
{
    Vst::ParameterInfo info {};
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
        if (controller->getParameterInfo (i, info) == kResultOk && toUtf8 (info.title) == title)
            return info.id;
    return 0xffffffff;
}

//==================================================================================================
namespace
{
// The 16 bytes are written in memory order as 32 digits. The SDK lays ids out in COM order on
// Windows, so one class id can read differently there.
std::string idText (const TUID id) { return hexOf (id, 16); }

struct NamedInterface
{
    const char* name;
    // TUID is an array type, so each entry refers to the SDK's own constant and does not copy it.
    const TUID& iid;
};

// Asks for a fixed list, so an interface outside it goes unmentioned. Names come out in the
// table's order, separated by single spaces, however the object is built.
std::string interfacesOf (FUnknown* object)
{
    const NamedInterface known[] = {
        { "IComponent", Vst::IComponent::iid },
        { "IAudioProcessor", Vst::IAudioProcessor::iid },
        { "IProcessContextRequirements", Vst::IProcessContextRequirements::iid },
        { "IConnectionPoint", Vst::IConnectionPoint::iid },
        { "IEditController", Vst::IEditController::iid },
        { "IEditController2", Vst::IEditController2::iid },
        { "IUnitInfo", Vst::IUnitInfo::iid },
        { "IMidiMapping", Vst::IMidiMapping::iid },
        { "IInfoListener", Vst::ChannelContext::IInfoListener::iid },
        { "INoteExpressionController", Vst::INoteExpressionController::iid },
    };
    std::string result;
    for (const auto& k : known)
    {
        void* asked = nullptr;
        if (object->queryInterface (k.iid, &asked) == kResultOk && asked != nullptr)
        {
            result += std::string (result.empty() ? "" : " ") + k.name;
            // Only the answer mattered, so the reference that came with it is given back at once.
            static_cast<FUnknown*> (asked)->release();
        }
    }
    return result;
}

std::string number (double value)
{
    // Seventeen significant digits tell any two different doubles apart, so the smallest change in
    // a value shows. The cost is text such as 0.10000000000000001 for 0.1.
    std::ostringstream out;
    out << std::setprecision (17) << value;
    return out.str();
}
} // namespace

// Writes the factory first, which needs no instance, then everything an instance reports, in a
// fixed order so that two reports can be compared line by line. Without a factory or a valid
// instance it returns early with what it has.
std::string describeIdentity (Module& module, HostApplication& host)
{
    std::ostringstream out;
    auto* factory = module.factory;
    if (factory == nullptr)
        return "no factory\n";

    PFactoryInfo factoryInfo {};
    factory->getFactoryInfo (&factoryInfo);
    out << "factory vendor=" << factoryInfo.vendor << " url=" << factoryInfo.url << " email=" << factoryInfo.email
        << " flags=" << factoryInfo.flags << '\n';
    // The later factory interfaces are optional. Each is printed as 1 or 0, and its details are
    // left out below when it is null.
    auto* factory2 = ask<IPluginFactory2> (factory);
    auto* factory3 = ask<IPluginFactory3> (factory);
    out << "factory2=" << (factory2 != nullptr) << " factory3=" << (factory3 != nullptr) << '\n';
    out << "classes=" << factory->countClasses() << '\n';
    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        // Made afresh and zeroed for each class, so a call that fills nothing in prints empty
        // fields and not those of the class before.
        PClassInfo info {};
        factory->getClassInfo (i, &info);
        out << "class " << i << " cid=" << idText (info.cid) << " cardinality=" << info.cardinality
            << " category=" << info.category << " name=" << info.name << '\n';
        if (factory2 != nullptr)
        {
            PClassInfo2 info2 {};
            factory2->getClassInfo2 (i, &info2);
            out << "  info2 cid=" << idText (info2.cid) << " cardinality=" << info2.cardinality
                << " category=" << info2.category << " name=" << info2.name << " flags=" << info2.classFlags
                << " sub=" << info2.subCategories << " vendor=" << info2.vendor << " version=" << info2.version
                << " sdk=" << info2.sdkVersion << '\n';
        }
        if (factory3 != nullptr)
        {
            PClassInfoW infoW {};
            factory3->getClassInfoUnicode (i, &infoW);
            out << "  infoW cid=" << idText (infoW.cid) << " cardinality=" << infoW.cardinality
                << " category=" << infoW.category << " name=" << toUtf8 (infoW.name) << " flags=" << infoW.classFlags
                << " sub=" << infoW.subCategories << " vendor=" << toUtf8 (infoW.vendor)
                << " version=" << toUtf8 (infoW.version) << " sdk=" << toUtf8 (infoW.sdkVersion) << '\n';
        }
    }
    if (factory2 != nullptr)
        factory2->release();
    if (factory3 != nullptr)
        factory3->release();

    // Lives until this function returns, and so is gone before the caller can unload the module.
    Plugin plugin (module, host);
    if (! plugin.isValid())
        return out.str() + "no instance\n";

    out << "component interfaces: " << interfacesOf (plugin.component) << '\n';
    out << "controller interfaces: " << interfacesOf (plugin.controller) << '\n';
    TUID controllerId {};
    plugin.component->getControllerClassId (controllerId);
    out << "controller class=" << idText (controllerId) << '\n';

    for (auto media : { Vst::kAudio, Vst::kEvent })
        for (auto direction : { Vst::kInput, Vst::kOutput })
        {
            // Asked for all four pairs of media and direction, so a kind of bus the plug-in lacks
            // still shows as a count of 0.
            const auto count = plugin.component->getBusCount (media, direction);
            out << "buses media=" << media << " direction=" << direction << " count=" << count << '\n';
            for (int32 b = 0; b < count; ++b)
            {
                Vst::BusInfo bus {};
                plugin.component->getBusInfo (media, direction, b, bus);
                out << "  bus " << b << " channels=" << bus.channelCount << " name=" << toUtf8 (bus.name)
                    << " type=" << bus.busType << " flags=" << bus.flags << '\n';
            }
        }

    auto* processor = plugin.processor;
    void* requirements = nullptr;
    if (plugin.component->queryInterface (Vst::IProcessContextRequirements::iid, &requirements) == kResultOk && requirements != nullptr)
    {
        out << "context requirements=" << static_cast<Vst::IProcessContextRequirements*> (requirements)->getProcessContextRequirements() << '\n';
        static_cast<Vst::IProcessContextRequirements*> (requirements)->release();
    }
    out << "latency=" << processor->getLatencySamples() << " sample32=" << processor->canProcessSampleSize (Vst::kSample32)
        << " sample64=" << processor->canProcessSampleSize (Vst::kSample64) << '\n';
    const std::pair<Vst::SpeakerArrangement, Vst::SpeakerArrangement> layouts[] = {
        { Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo }, { Vst::SpeakerArr::kMono, Vst::SpeakerArr::kStereo },
        { Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kMono },   { Vst::SpeakerArr::k51, Vst::SpeakerArr::kStereo },
        { Vst::SpeakerArr::kStereo, Vst::SpeakerArr::k51 },
    };
    for (auto [in, outLayout] : layouts)
    {
        // The call takes pointers to values that are not const; the copies keep what was asked for
        // intact for the line printed below.
        auto inCopy = in, outCopy = outLayout;
        const auto accepted = processor->setBusArrangements (&inCopy, 1, &outCopy, 1);
        Vst::SpeakerArrangement nowIn = 0, nowOut = 0;
        // Asked again after every proposal, because the result alone does not say which
        // arrangement is now in force. The proposals run on one instance, so an answer may depend
        // on those before it.
        processor->getBusArrangement (Vst::kInput, 0, nowIn);
        processor->getBusArrangement (Vst::kOutput, 0, nowOut);
        out << "arrangement in=" << in << " out=" << outLayout << " result=" << accepted << " now in=" << nowIn
            << " out=" << nowOut << '\n';
    }
    for (double rate : { 44100.0, 96000.0 })
    {
        // Also asks for stereo in and out again after the trials above. The tail is counted in
        // samples, hence the two rates: one second would read 44100 and then 96000.
        plugin.setup (rate, 512);
        out << "tail at " << rate << "=" << processor->getTailSamples() << " latency=" << processor->getLatencySamples()
            << '\n';
    }

    auto* controller = plugin.controller;
    out << "parameters=" << controller->getParameterCount() << '\n';
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        controller->getParameterInfo (i, info);
        out << "param " << i << " id=" << info.id << " title=" << toUtf8 (info.title)
            << " short=" << toUtf8 (info.shortTitle) << " units=" << toUtf8 (info.units) << " steps=" << info.stepCount
            << " default=" << number (info.defaultNormalizedValue) << " unit=" << info.unitId << " flags=" << info.flags
            << " value=" << number (controller->getParamNormalized (info.id)) << '\n';
        // The same v goes through both conversions below: once as a normalised value and once as a
        // plain one. The two numbers printed are separate answers and not a round trip.
        for (double v : { 0.0, 0.25, 0.5, 0.5002, 0.5003, 2.0 / 3.0, 1.0 })
        {
            Vst::String128 text {};
            const auto result = controller->getParamStringByValue (info.id, v, text);
            out << "  text(" << v << ")=" << toUtf8 (text) << " result=" << result
                << " plain=" << number (controller->normalizedParamToPlain (info.id, v))
                << " normalized=" << number (controller->plainParamToNormalized (info.id, v)) << '\n';
        }
        for (const char* typed : { "200", "-30 dB", "abc", "yes", "0", "0.5", "Off" })
        {
            Vst::String128 text {};
            // The array starts zeroed, so the text is already terminated; the longest of these has
            // six characters.
            for (size_t c = 0; typed[c] != 0; ++c)
                text[c] = static_cast<Vst::TChar> (typed[c]);
            // Starts outside the normalised range of 0 to 1, so a controller that refuses the text
            // and leaves the output alone shows as -1.
            Vst::ParamValue value = -1;
            const auto result = controller->getParamValueByString (info.id, text, value);
            out << "  value(" << typed << ")=" << number (value) << " result=" << result << '\n';
        }
    }
    out << "unknown param text result=" << [&] {
        Vst::String128 text {};
        return controller->getParamStringByValue (0x7fff1234, 0.5, text);
    }() << '\n';

    // Units are optional, and the whole section is missing from the report when the controller
    // does not offer them.
    if (auto* units = ask<Vst::IUnitInfo> (controller))
    {
        out << "units=" << units->getUnitCount() << '\n';
        for (int32 u = 0; u < units->getUnitCount(); ++u)
        {
            Vst::UnitInfo info {};
            units->getUnitInfo (u, info);
            out << "  unit id=" << info.id << " parent=" << info.parentUnitId << " name=" << toUtf8 (info.name)
                << " programList=" << info.programListId << '\n';
        }
        out << "program lists=" << units->getProgramListCount() << '\n';
        for (int32 l = 0; l < units->getProgramListCount(); ++l)
        {
            Vst::ProgramListInfo info {};
            units->getProgramListInfo (l, info);
            out << "  list id=" << info.id << " name=" << toUtf8 (info.name) << " count=" << info.programCount << '\n';
            for (int32 p = 0; p < info.programCount; ++p)
            {
                Vst::String128 name {};
                // Programs are addressed by the list's id, not by its place in the loop, so the id
                // comes from the info just read.
                const auto result = units->getProgramName (info.id, p, name);
                out << "    program " << p << " name=" << toUtf8 (name) << " result=" << result << '\n';
            }
        }
        out << "selected unit=" << units->getSelectedUnit() << '\n';
        units->release();
    }

    // No call above sets a parameter value, so these bytes reflect the values the plug-in started
    // with. The controller's own state follows separately, since VST3 saves the two halves apart.
    const auto state = plugin.getState();
    out << "state=" << hexOf (state.data(), state.size()) << '\n';
    MemoryStream controllerState;
    const auto result = controller->getState (&controllerState);
    out << "controller state result=" << result << " bytes=" << hexOf (controllerState.bytes.data(), controllerState.bytes.size())
        << '\n';
    return out.str();
}
} // namespace rawvst3
