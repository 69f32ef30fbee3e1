#pragma once

// The placement model's four-wide functions come built for SSE2 and, where the processor has it,
// for AVX2. Tests of anything that uses them run once with each form the machine can run.

#include "renderer/ModelMath.h"

#include <string>
#include <vector>

using namespace tessaravine;

namespace testing_support
{
struct FourWideForm
{
    std::string name;
    bool avx = false;
};

inline std::vector<FourWideForm> fourWideForms()
{
    std::vector<FourWideForm> forms { { "SSE2", false } };
#if TESSARAVINE_MODEL_MATH_AVX
    if (model_math::avx::isAvailable())
        forms.push_back ({ "AVX2", true });
#endif
    return forms;
}

// Uses one form while in scope.
class ScopedFourWideForm
{
public:
    explicit ScopedFourWideForm ([[maybe_unused]] const FourWideForm& form)
    {
#if TESSARAVINE_MODEL_MATH_AVX
        model_math::avx::enabled = form.avx;
#endif
    }

    ~ScopedFourWideForm()
    {
#if TESSARAVINE_MODEL_MATH_AVX
        model_math::avx::enabled = previous;
#endif
    }

    ScopedFourWideForm (const ScopedFourWideForm&) = delete;
    ScopedFourWideForm& operator= (const ScopedFourWideForm&) = delete;

private:
#if TESSARAVINE_MODEL_MATH_AVX
    bool previous = model_math::avx::enabled;
#endif
};
} // namespace testing_support
