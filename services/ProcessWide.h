#pragma once

#include <memory>
#include <mutex>

namespace tessaravine
{

// One T for the whole process while anyone holds it: made by `make` for the first who asks, gone
// with the last holder, made again for the next.
template <typename T, typename Make>
std::shared_ptr<T> processWide (Make&& make)
{
    static std::mutex mutex;
    static std::weak_ptr<T> instance;

    const std::lock_guard<std::mutex> lock (mutex);
    auto shared = instance.lock();
    if (shared == nullptr)
    {
        shared = make();
        instance = shared;
    }
    return shared;
}
} // namespace tessaravine
