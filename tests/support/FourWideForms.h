#pragma once

// The placement model's wider functions come built for SSE2 and, where the processor has them,
// for AVX2 and AVX-512. Tests of anything that uses them run once with each path the machine can
// take.

#include "renderer/ModelMath.h"

#include <string>
#include <vector>

using namespace tessaravine;

namespace testing_support
{
struct FourWideForm
{
    std::string name;
    model_math::Path path = model_math::Path::sse2;
};

inline std::vector<FourWideForm> fourWideForms()
{
    std::vector<FourWideForm> forms;
    for (const auto& form : { FourWideForm { "SSE2", model_math::Path::sse2 }, FourWideForm { "AVX2", model_math::Path::avx2 },
                              FourWideForm { "AVX-512", model_math::Path::avx512 } })
        if (model_math::canTake (form.path))
            forms.push_back (form);
    return forms;
}

// Takes one path while in scope.
class ScopedFourWideForm
{
public:
    explicit ScopedFourWideForm (const FourWideForm& form) { model_math::path = form.path; }
    ~ScopedFourWideForm() { model_math::path = previous; }

    ScopedFourWideForm (const ScopedFourWideForm&) = delete;
    ScopedFourWideForm& operator= (const ScopedFourWideForm&) = delete;

private:
    model_math::Path previous = model_math::path;
};
} // namespace testing_support
