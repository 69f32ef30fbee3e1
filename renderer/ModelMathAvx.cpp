// Whether this processor runs the AVX2 forms of the model's functions (ModelMath.h).
#include "ModelMath.h"

namespace tessaravine
{

#if TESSARAVINE_MODEL_MATH_AVX
bool model_math::avx::isAvailable() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2");
}
#endif
} // namespace tessaravine
