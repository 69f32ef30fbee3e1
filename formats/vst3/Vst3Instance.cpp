/*
 * Makes the shared instances and lets a controller find one by number. The registry holds weak
 * pointers, so it keeps no instance alive; create adds the entry and the destructor removes it,
 * both under the lock.
 */
#include "Vst3Instance.h"

#include "formats/TessaravinePlugin.h"

#include <map>
#include <mutex>

namespace tessaravine::vst3
{
namespace
{
struct Registry
{
    std::mutex lock;
    std::map<int64_t, std::weak_ptr<Vst3Instance>> instances;
    int64_t lastNumber = 0;
};

Registry& registry()
{
    static Registry r;
    return r;
}
} // namespace

std::shared_ptr<Vst3Instance> Vst3Instance::create()
{
    auto& r = registry();
    int64_t number = 0;
    {
        const std::lock_guard<std::mutex> held (r.lock);
        number = ++r.lastNumber;
    }
    // Built with the lock released, so other threads can still call find while the processor is
    // made.
    std::shared_ptr<Vst3Instance> instance (new Vst3Instance (number));
    const std::lock_guard<std::mutex> held (r.lock);
    r.instances[number] = instance;
    return instance;
}

std::shared_ptr<Vst3Instance> Vst3Instance::find (int64_t number)
{
    auto& r = registry();
    const std::lock_guard<std::mutex> held (r.lock);
    const auto found = r.instances.find (number);
    // An entry can outlast its last owner until the destructor erases it; lock() then gives
    // nullptr.
    return found != r.instances.end() ? found->second.lock() : nullptr;
}

Vst3Instance::Vst3Instance (int64_t n) : number (n)
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_VST3;
    {
        const PausedMessages paused;
        processor = makeTessaravinePlugin();
    }
    processor->enableAllBuses();
}

Vst3Instance::~Vst3Instance()
{
    {
        auto& r = registry();
        const std::lock_guard<std::mutex> held (r.lock);
        r.instances.erase (number);
    }
    const PausedMessages paused;
    processor.reset();
}

} // namespace tessaravine::vst3
