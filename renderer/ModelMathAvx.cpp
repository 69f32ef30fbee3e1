// The four-wide model functions built for AVX2: four doubles to an instruction instead of two.
// Only these entry points are built for AVX2 (the rest of this file, like every other, stays
// within SSE2), and each is flattened, so everything it calls is inlined into it and becomes AVX
// code there. The arithmetic is ModelMath.h's, operation for operation, so the bits are the same.
#include "ModelMath.h"

#if TESSARAVINE_MODEL_MATH_AVX

namespace model_math::avx
{
namespace
{
using detail::Double4;
using detail::Floats4;

#define TESSARAVINE_AVX2_ENTRY __attribute__ ((target ("avx2"), flatten))

TESSARAVINE_AVX2_ENTRY inline Double4 widen (lanes::Float4 x) noexcept
{
    return __builtin_convertvector ((Floats4) x.v, Double4);
}

TESSARAVINE_AVX2_ENTRY inline lanes::Float4 narrow (Double4 x) noexcept
{
    return { (__m128) __builtin_convertvector (x, Floats4) };
}
} // namespace

bool isAvailable() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2");
}

TESSARAVINE_AVX2_ENTRY void sinCos (lanes::Float4 x, lanes::Float4& sine, lanes::Float4& cosine) noexcept
{
    Double4 s, c;
    detail::sinCos (widen (x), s, c);
    sine = narrow (s);
    cosine = narrow (c);
}

TESSARAVINE_AVX2_ENTRY lanes::Float4 atan2 (lanes::Float4 y, lanes::Float4 x) noexcept
{
    return narrow (detail::atan2 (widen (y), widen (x)));
}

TESSARAVINE_AVX2_ENTRY lanes::Float4 principalAngle (lanes::Float4 a) noexcept
{
    return narrow (detail::principalAngle (widen (a)));
}

TESSARAVINE_AVX2_ENTRY lanes::Float4 exp (lanes::Float4 x) noexcept
{
    return narrow (detail::exp (detail::clampExponent (widen (x))));
}

TESSARAVINE_AVX2_ENTRY lanes::Float4 pow (lanes::Float4 x, lanes::Float4 y) noexcept
{
    return narrow (detail::exp (detail::clampExponent (widen (y) * detail::log (widen (x)))));
}
} // namespace model_math::avx

#endif
