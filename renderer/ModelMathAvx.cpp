// Which builds of the model's wider functions this processor runs (ModelMath.h).
#include "ModelMath.h"

namespace tessaravine
{

bool model_math::canTake (Path p) noexcept
{
#if TESSARAVINE_MODEL_MATH_AVX
    // The processor's own checks, which also ask whether the operating system saves the registers.
    __builtin_cpu_init();
    switch (p)
    {
        case Path::sse2: return true;
        case Path::avx2: return __builtin_cpu_supports ("avx2");
        case Path::avx512:
            return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl")
                && __builtin_cpu_supports ("avx512dq") && __builtin_cpu_supports ("avx512bw");
    }
    return false;
#else
    return p == Path::sse2;
#endif
}

model_math::Path model_math::widestPath() noexcept
{
    for (const auto p : { Path::avx512, Path::avx2 })
        if (canTake (p))
            return p;
    return Path::sse2;
}
} // namespace tessaravine
