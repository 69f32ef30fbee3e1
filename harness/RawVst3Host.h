#pragma once

// A VST3 host written on the SDK's interfaces alone, as small as a host can be: it opens the
// built module with the platform's loader, makes the component and the controller, connects
// them, and calls process() with the buffers and parameter queues a test builds. What JUCE's
// own host smooths over (one parameter point per block, blocks no larger than prepared) is
// sent here exactly as the test says.

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <map>
#include <string>
#include <vector>

namespace rawvst3
{
using namespace Steinberg;

// An object of the host's own, which the plug-in's references do not keep alive.
template <typename Interface>
class Unowned : public Interface
{
public:
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// A stream over a byte vector, for states.
class MemoryStream : public Unowned<IBStream>
{
public:
    MemoryStream() = default;
    explicit MemoryStream (std::vector<char> content) : bytes (std::move (content)) {}

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override;
    tresult PLUGIN_API tell (int64* pos) override;

    std::vector<char> bytes;
    int64 position = 0;
};

// One parameter's points for one block, in the order the test gives them (sorted or not).
class ValueQueue : public Unowned<Vst::IParamValueQueue>
{
public:
    ValueQueue (Vst::ParamID id, std::vector<std::pair<int32, double>> points) : id (id), points (std::move (points)) {}

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return static_cast<int32> (points.size()); }
    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override;
    tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

    Vst::ParamID id;
    std::vector<std::pair<int32, double>> points;
};

class ParameterChanges : public Unowned<Vst::IParameterChanges>
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;

    int32 PLUGIN_API getParameterCount() override { return static_cast<int32> (queues.size()); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override;
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

    void add (Vst::ParamID id, std::vector<std::pair<int32, double>> points) { queues.emplace_back (id, std::move (points)); }
    void clear() { queues.clear(); }

    std::vector<ValueQueue> queues;
};

// What the controller tells its host: every edit, in order.
class ComponentHandler : public Unowned<Vst::IComponentHandler>
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;

    tresult PLUGIN_API beginEdit (Vst::ParamID id) override;
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override;
    tresult PLUGIN_API endEdit (Vst::ParamID id) override;
    tresult PLUGIN_API restartComponent (int32 flags) override;

    std::vector<std::string> calls;
};

class HostApplication : public Unowned<Vst::IHostApplication>
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
    tresult PLUGIN_API getName (Vst::String128 name) override;
    tresult PLUGIN_API createInstance (TUID cid, TUID iid, void** obj) override;
};

// The module, opened while the object lives.
class Module
{
public:
    explicit Module (const std::string& binaryPath);
    ~Module();
    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;

    bool isOpen() const noexcept { return handle != nullptr; }
    // Whether its entry function (ModuleEntry, InitDll) ran and said yes.
    bool wasEntered() const noexcept { return entered; }

    IPluginFactory* factory = nullptr;

private:
    void* handle = nullptr;
    bool entered = false;
};

// One instance, made and connected as hosts do.
class Plugin
{
public:
    Plugin (Module& module, HostApplication& host);
    ~Plugin();
    Plugin (const Plugin&) = delete;
    Plugin& operator= (const Plugin&) = delete;

    bool isValid() const noexcept { return component != nullptr && processor != nullptr && controller != nullptr; }

    tresult setup (double sampleRate, int32 maxBlock, int32 mode = Vst::kRealtime);
    tresult start();  // setActive (true), setProcessing (true)
    void stop();      // setProcessing (false), setActive (false)

    // One process() call on stereo buffers; in and out may be the same.
    tresult process (float* const* in, float* const* out, int32 numSamples, ParameterChanges* changes = nullptr,
                     int32 sampleSize = Vst::kSample32, Vst::ProcessContext* context = nullptr);

    std::vector<char> getState();
    tresult setState (const std::vector<char>& bytes);

    // The controller's number for a parameter title; 0xffffffff for none.
    Vst::ParamID idOf (const std::string& title);

    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    ComponentHandler handler;
    bool active = false;
};

std::string toUtf8 (const Vst::TChar* text);
std::string hexOf (const void* data, size_t size);

// Everything a host reads of the plug-in without playing it, as lines of text.
std::string describeIdentity (Module& module, HostApplication& host);
} // namespace rawvst3
