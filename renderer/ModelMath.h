#pragma once

// sin, cos, atan2, exp and pow in single precision for the placement model, and atan2 (sin a,
// cos a), one value at a time, two, four or eight at once, with bit-identical results every way.
//
// Each function works in double precision (errors below 2^-43 relative) and rounds once to float,
// so it returns the float nearest the true value except when that value lies within about 2^-19
// of a float step of a tie. That is at least as close as the C libraries get, and the result no
// longer depends on which C library, processor or operating system the plug-in runs on.
//
// The wider forms run the double arithmetic two lanes at a time with SSE2, four with AVX2 or
// eight with AVX-512 (see below). Every operation is an IEEE double operation (no fused
// multiply-adds: the project builds with -ffp-contract=off), taken in the same order as in the
// one-value form, so they all agree to the bit.
//
// The polynomials are Chebyshev interpolants of the functions on the reduced ranges below.
// Inputs the model never produces (beyond +-2^20 for sin and cos) take the C library's double
// functions instead, in every form.

#include "Lanes.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace tessaravine
{

// The four-wide forms also come built for AVX2, and eight-wide forms for AVX-512, each taken at
// run time where the processor has it. The results are the same bits on every path. Those builds
// lean on GCC's flatten, which inlines a whole call tree into a function built for another target;
// Clang checks each call first and refuses, so a Clang build (the fuzzers') keeps to SSE2.
#define TESSARAVINE_MODEL_MATH_AVX TESSARAVINE_LANES_WIDE

namespace model_math
{
// The builds of the wider forms, narrowest first.
enum class Path
{
    sse2,
    avx2,
    avx512
};

// Whether this processor (and its operating system) runs a path, and the widest that it runs.
bool canTake (Path) noexcept;
Path widestPath() noexcept;

// The path the wider forms take. Tests and benchmarks choose each one the processor can take to
// compare them.
inline Path path = widestPath();

inline bool takesAvx2() noexcept { return path != Path::sse2; }
inline bool takesAvx512() noexcept { return path == Path::avx512; }

namespace detail
{
inline constexpr double roundingShift = 0x1.8p52; // adding and subtracting it rounds to an integer
inline constexpr double halfPiHigh = 0x1.921fb544p+0; // 33 bits: k * halfPiHigh is exact for |k| < 2^20
inline constexpr double halfPiLow = 0x1.0b4611a626331p-34;
inline constexpr double twoOverPi = 0x1.45f306dc9c883p-1;
inline constexpr double pi = 0x1.921fb54442d18p+1;
inline constexpr double halfPi = 0x1.921fb54442d18p+0;
inline constexpr double quarterPi = 0x1.921fb54442d18p-1;
inline constexpr double tanEighthPi = 0x1.a827999fcef32p-2;
inline constexpr double ln2 = 0x1.62e42fefa39efp-1;
inline constexpr double ln2High = 0x1.62e42fefa38p-1; // 43 bits: k * ln2High is exact for |k| < 2^10
inline constexpr double ln2Low = 0x1.ef35793c7673p-45;
inline constexpr double log2e = 0x1.71547652b82fep+0;
inline constexpr double sqrtTwo = 0x1.6a09e667f3bcdp+0;
inline constexpr double sinCosLimit = 0x1p20;
inline constexpr double logOfTen = 0x1.26bb1bbb5551dp+1; // log (10.0) as this file's log gives it, to the bit

// sin r / r in r^2, |r| <= pi/4
inline constexpr double sinTerms[] = { 0x1.fffffffffffdbp-1, -0x1.5555555551263p-3, 0x1.1111110c07628p-7,
                                       -0x1.a019f8ced0941p-13, 0x1.71d746251090fp-19, -0x1.a9574bc8d7df7p-26 };
// cos r in r^2, |r| <= pi/4
inline constexpr double cosTerms[] = { 0x1.ffffffffffe09p-1, -0x1.ffffffffe369cp-2, 0x1.555555446f1b8p-5,
                                       -0x1.6c16b2ce7cb2ap-10, 0x1.a00e936b762e3p-16, -0x1.23c528db369eep-22 };
// e^r, |r| <= ln 2 / 2
inline constexpr double expTerms[] = { 0x1.fffffffffffffp-1, 0x1.fffffffffffd5p-1, 0x1.ffffffffffd91p-2,
                                       0x1.555555555658fp-3, 0x1.5555555615eacp-5, 0x1.111111186add1p-7,
                                       0x1.6c16be72525fcp-10, 0x1.a019b81b19c54p-13, 0x1.a0223ca74a6bbp-16,
                                       0x1.72bd0a7a2f264p-19, 0x1.20ac08d69d6dap-22 };
// atanh s / s in s^2, |s| <= (sqrt 2 - 1) / (sqrt 2 + 1); ln m = 2 atanh ((m - 1) / (m + 1))
inline constexpr double atanhTerms[] = { 0x1.fffffffffff11p-1, 0x1.5555555671c0dp-2, 0x1.99999629f62dep-3,
                                         0x1.249439516ccbcp-3, 0x1.c620724eb0bf9p-4, 0x1.919b07c368b2bp-4 };
// atan t / t in t^2, |t| <= tan (pi/8)
inline constexpr double atanTerms[] = { 0x1.fffffffffff10p-1, -0x1.55555554e7871p-2, 0x1.999999136c003p-3,
                                        -0x1.2492296ca3cacp-3, 0x1.c714e3e6d0f0fp-4, -0x1.73daa0c9ed5f8p-4,
                                        0x1.35d4f719078f3p-4, -0x1.e1694c4a808d5p-5, 0x1.f6e69ed16f280p-6 };

//==============================================================================
// The operations the functions are written in, for one double...

inline double broadcast (double x, double) noexcept { return x; }
inline double roundToFloat (double x) noexcept { return static_cast<double> (static_cast<float> (x)); }
inline double select (bool condition, double ifTrue, double ifFalse) noexcept { return condition ? ifTrue : ifFalse; }
inline double absOf (double x) noexcept { return std::fabs (x); }
inline bool signBitOf (double x) noexcept { return std::signbit (x); }
inline double withSignOf (double magnitude, double sign) noexcept { return std::copysign (magnitude, sign); }
inline bool either (bool a, bool b) noexcept { return a || b; }

// (-700 > t) ? -700 : t, then std::min (t, 700): keeps e^t in the double range, passes a NaN on.
inline double clampExponent (double t) noexcept
{
    const double low = -700.0 > t ? -700.0 : t;
    return 700.0 < low ? 700.0 : low;
}

// 2^k for an integral k in [-1022, 1023]
inline double powerOfTwo (double k) noexcept
{
    const auto bits = static_cast<std::uint64_t> (static_cast<int> (k) + 1023) << 52;
    double result;
    std::memcpy (&result, &bits, sizeof result);
    return result;
}

// x = m * 2^e with m in [1, 2), for a positive normal x; e is returned as a double.
inline double splitExponent (double x, double& exponent) noexcept
{
    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    exponent = static_cast<double> (static_cast<int> (bits >> 52) - 1023);
    bits = (bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull;
    double mantissa;
    std::memcpy (&mantissa, &bits, sizeof mantissa);
    return mantissa;
}

//==============================================================================
// ...and for two.
#if TESSARAVINE_LANES_SSE2
struct Double2
{
    __m128d v;
};

struct Mask2
{
    __m128d v;
};

inline Double2 broadcast (double x, Double2) noexcept { return { _mm_set1_pd (x) }; }
inline Double2 roundToFloat (Double2 x) noexcept { return { _mm_cvtps_pd (_mm_cvtpd_ps (x.v)) }; }
inline Double2 operator+ (Double2 a, Double2 b) noexcept { return { _mm_add_pd (a.v, b.v) }; }
inline Double2 operator- (Double2 a, Double2 b) noexcept { return { _mm_sub_pd (a.v, b.v) }; }
inline Double2 operator* (Double2 a, Double2 b) noexcept { return { _mm_mul_pd (a.v, b.v) }; }
inline Double2 operator/ (Double2 a, Double2 b) noexcept { return { _mm_div_pd (a.v, b.v) }; }
inline Double2 operator+ (Double2 a, double b) noexcept { return { _mm_add_pd (a.v, _mm_set1_pd (b)) }; }
inline Double2 operator- (Double2 a, double b) noexcept { return { _mm_sub_pd (a.v, _mm_set1_pd (b)) }; }
inline Double2 operator- (double a, Double2 b) noexcept { return { _mm_sub_pd (_mm_set1_pd (a), b.v) }; }
inline Double2 operator* (Double2 a, double b) noexcept { return { _mm_mul_pd (a.v, _mm_set1_pd (b)) }; }
inline Double2 operator- (Double2 a) noexcept { return { _mm_xor_pd (a.v, _mm_set1_pd (-0.0)) }; }
inline Mask2 operator< (Double2 a, Double2 b) noexcept { return { _mm_cmplt_pd (a.v, b.v) }; }
inline Mask2 operator> (Double2 a, Double2 b) noexcept { return { _mm_cmpgt_pd (a.v, b.v) }; }
inline Mask2 operator>= (Double2 a, Double2 b) noexcept { return { _mm_cmpge_pd (a.v, b.v) }; }
inline Mask2 operator== (Double2 a, Double2 b) noexcept { return { _mm_cmpeq_pd (a.v, b.v) }; }
inline Mask2 operator< (Double2 a, double b) noexcept { return { _mm_cmplt_pd (a.v, _mm_set1_pd (b)) }; }
inline Mask2 operator> (Double2 a, double b) noexcept { return { _mm_cmpgt_pd (a.v, _mm_set1_pd (b)) }; }
inline Mask2 operator>= (Double2 a, double b) noexcept { return { _mm_cmpge_pd (a.v, _mm_set1_pd (b)) }; }
inline Mask2 operator== (Double2 a, double b) noexcept { return { _mm_cmpeq_pd (a.v, _mm_set1_pd (b)) }; }
inline Mask2 either (Mask2 a, Mask2 b) noexcept { return { _mm_or_pd (a.v, b.v) }; }

inline Double2 select (Mask2 condition, Double2 ifTrue, Double2 ifFalse) noexcept
{
    return { _mm_or_pd (_mm_and_pd (condition.v, ifTrue.v), _mm_andnot_pd (condition.v, ifFalse.v)) };
}
inline Double2 absOf (Double2 x) noexcept { return { _mm_andnot_pd (_mm_set1_pd (-0.0), x.v) }; }

inline Mask2 signBitOf (Double2 x) noexcept
{
    // Spread each lane's sign bit over the lane.
    const auto high = _mm_srai_epi32 (_mm_castpd_si128 (x.v), 31);
    return { _mm_castsi128_pd (_mm_shuffle_epi32 (high, _MM_SHUFFLE (3, 3, 1, 1))) };
}

inline Double2 withSignOf (Double2 magnitude, Double2 sign) noexcept
{
    const auto signBit = _mm_set1_pd (-0.0);
    return { _mm_or_pd (_mm_andnot_pd (signBit, magnitude.v), _mm_and_pd (signBit, sign.v)) };
}

inline Double2 powerOfTwo (Double2 k) noexcept
{
    const auto biased = _mm_add_epi32 (_mm_cvttpd_epi32 (k.v), _mm_set1_epi32 (1023));
    const auto wide = _mm_unpacklo_epi32 (biased, _mm_setzero_si128());
    return { _mm_castsi128_pd (_mm_slli_epi64 (wide, 52)) };
}

inline Double2 splitExponent (Double2 x, Double2& exponent) noexcept
{
    const auto bits = _mm_castpd_si128 (x.v);
    // The biased exponent is below 2^11: as the low mantissa bits of 2^52 it converts exactly.
    const auto shifted = _mm_or_si128 (_mm_srli_epi64 (bits, 52), _mm_castpd_si128 (_mm_set1_pd (0x1p52)));
    exponent = { _mm_sub_pd (_mm_castsi128_pd (shifted), _mm_set1_pd (0x1p52 + 1023.0)) };
    const auto mantissa = _mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi64x (0x000fffffffffffffll)),
                                        _mm_set1_epi64x (0x3ff0000000000000ll));
    return { _mm_castsi128_pd (mantissa) };
}
#endif

//==============================================================================
// ...and for four, in GCC's vector types, for the AVX2 forms (below): these operations
// become AVX instructions where they are inlined into a function built for AVX2, and SSE2 pairs
// anywhere else.
#if TESSARAVINE_MODEL_MATH_AVX
// They are only ever passed between functions inlined into one another, so how a call would pass
// them does not matter.
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wpsabi"
typedef double Double4 __attribute__ ((vector_size (32)));
typedef decltype (Double4 {} < Double4 {}) Mask4; // what a comparison gives: 64-bit integer lanes
typedef unsigned long long Bits4 __attribute__ ((vector_size (32))); // for shifts and masks

inline Double4 broadcast (double x, Double4) noexcept { return Double4 { x, x, x, x }; }
typedef float Floats4 __attribute__ ((vector_size (16)));
inline Double4 roundToFloat (Double4 x) noexcept
{
    return __builtin_convertvector (__builtin_convertvector (x, Floats4), Double4);
}
inline Mask4 either (Mask4 a, Mask4 b) noexcept { return a | b; }
inline Double4 select (Mask4 condition, Double4 ifTrue, Double4 ifFalse) noexcept { return condition ? ifTrue : ifFalse; }
inline Double4 absOf (Double4 x) noexcept { return (Double4) ((Bits4) x & 0x7fffffffffffffffull); }
inline Mask4 signBitOf (Double4 x) noexcept { return (Mask4) x < 0; }

inline Double4 withSignOf (Double4 magnitude, Double4 sign) noexcept
{
    return (Double4) (((Bits4) magnitude & 0x7fffffffffffffffull) | ((Bits4) sign & 0x8000000000000000ull));
}

inline Double4 powerOfTwo (Double4 k) noexcept
{
    // k + 1023 as the low mantissa bits of 2^52, moved up into the exponent.
    return (Double4) ((Bits4) (k + (0x1p52 + 1023.0)) << 52);
}

inline Double4 splitExponent (Double4 x, Double4& exponent) noexcept
{
    const auto bits = (Bits4) x;
    exponent = (Double4) ((bits >> 52) | (Bits4) broadcast (0x1p52, x)) - (0x1p52 + 1023.0);
    return (Double4) ((bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull);
}

inline Double4 clampExponent (Double4 t) noexcept
{
    const auto low = select (broadcast (-700.0, t) > t, broadcast (-700.0, t), t);
    return select (broadcast (700.0, t) < low, broadcast (700.0, t), low);
}
 #pragma GCC diagnostic pop
#endif

//==============================================================================
// ...and for eight, in AVX-512 registers, with comparisons into mask registers: only ever inlined
// into the eight-wide forms below.
#if TESSARAVINE_MODEL_MATH_AVX
 // The AVX-512 subsets every processor with AVX-512 but the Xeon Phi has (canTake asks for each).
 #define TESSARAVINE_AVX512_FEATURES "avx512f,avx512vl,avx512dq,avx512bw"
 #define TESSARAVINE_AVX512 __attribute__ ((target (TESSARAVINE_AVX512_FEATURES)))
 #define TESSARAVINE_EIGHT inline TESSARAVINE_AVX512
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wpsabi"
struct Double8
{
    __m512d v;
};

struct Mask8
{
    __mmask8 m;
};

TESSARAVINE_EIGHT Double8 broadcast (double x, Double8) noexcept { return { _mm512_set1_pd (x) }; }
TESSARAVINE_EIGHT Double8 roundToFloat (Double8 x) noexcept { return { _mm512_cvtps_pd (_mm512_cvtpd_ps (x.v)) }; }
TESSARAVINE_EIGHT Double8 operator+ (Double8 a, Double8 b) noexcept { return { _mm512_add_pd (a.v, b.v) }; }
TESSARAVINE_EIGHT Double8 operator- (Double8 a, Double8 b) noexcept { return { _mm512_sub_pd (a.v, b.v) }; }
TESSARAVINE_EIGHT Double8 operator* (Double8 a, Double8 b) noexcept { return { _mm512_mul_pd (a.v, b.v) }; }
TESSARAVINE_EIGHT Double8 operator/ (Double8 a, Double8 b) noexcept { return { _mm512_div_pd (a.v, b.v) }; }
TESSARAVINE_EIGHT Double8 operator+ (Double8 a, double b) noexcept { return { _mm512_add_pd (a.v, _mm512_set1_pd (b)) }; }
TESSARAVINE_EIGHT Double8 operator- (Double8 a, double b) noexcept { return { _mm512_sub_pd (a.v, _mm512_set1_pd (b)) }; }
TESSARAVINE_EIGHT Double8 operator- (double a, Double8 b) noexcept { return { _mm512_sub_pd (_mm512_set1_pd (a), b.v) }; }
TESSARAVINE_EIGHT Double8 operator* (Double8 a, double b) noexcept { return { _mm512_mul_pd (a.v, _mm512_set1_pd (b)) }; }

TESSARAVINE_EIGHT Double8 operator- (Double8 a) noexcept
{
    return { _mm512_castsi512_pd (_mm512_xor_si512 (_mm512_castpd_si512 (a.v), _mm512_set1_epi64 (INT64_MIN))) };
}

TESSARAVINE_EIGHT Mask8 operator< (Double8 a, Double8 b) noexcept { return { _mm512_cmp_pd_mask (a.v, b.v, _CMP_LT_OS) }; }
TESSARAVINE_EIGHT Mask8 operator> (Double8 a, Double8 b) noexcept { return { _mm512_cmp_pd_mask (a.v, b.v, _CMP_GT_OS) }; }
TESSARAVINE_EIGHT Mask8 operator>= (Double8 a, Double8 b) noexcept { return { _mm512_cmp_pd_mask (a.v, b.v, _CMP_GE_OS) }; }
TESSARAVINE_EIGHT Mask8 operator== (Double8 a, Double8 b) noexcept { return { _mm512_cmp_pd_mask (a.v, b.v, _CMP_EQ_OQ) }; }
TESSARAVINE_EIGHT Mask8 operator< (Double8 a, double b) noexcept { return a < broadcast (b, a); }
TESSARAVINE_EIGHT Mask8 operator> (Double8 a, double b) noexcept { return a > broadcast (b, a); }
TESSARAVINE_EIGHT Mask8 operator>= (Double8 a, double b) noexcept { return a >= broadcast (b, a); }
TESSARAVINE_EIGHT Mask8 operator== (Double8 a, double b) noexcept { return a == broadcast (b, a); }
TESSARAVINE_EIGHT Mask8 either (Mask8 a, Mask8 b) noexcept { return { static_cast<__mmask8> (a.m | b.m) }; }

TESSARAVINE_EIGHT Double8 select (Mask8 condition, Double8 ifTrue, Double8 ifFalse) noexcept
{
    return { _mm512_mask_blend_pd (condition.m, ifFalse.v, ifTrue.v) };
}

TESSARAVINE_EIGHT Double8 absOf (Double8 x) noexcept { return { _mm512_abs_pd (x.v) }; }

TESSARAVINE_EIGHT Mask8 signBitOf (Double8 x) noexcept
{
    return { _mm512_cmplt_epi64_mask (_mm512_castpd_si512 (x.v), _mm512_setzero_si512()) };
}

TESSARAVINE_EIGHT Double8 withSignOf (Double8 magnitude, Double8 sign) noexcept
{
    // Bit by bit: the magnitude's where the first operand has a one (all but the sign), else the sign's.
    return { _mm512_castsi512_pd (_mm512_ternarylogic_epi64 (_mm512_set1_epi64 (INT64_MAX), _mm512_castpd_si512 (magnitude.v),
                                                            _mm512_castpd_si512 (sign.v), 0xca)) };
}

TESSARAVINE_EIGHT Double8 powerOfTwo (Double8 k) noexcept
{
    const auto biased = _mm512_add_pd (k.v, _mm512_set1_pd (0x1p52 + 1023.0));
    return { _mm512_castsi512_pd (_mm512_slli_epi64 (_mm512_castpd_si512 (biased), 52)) };
}

TESSARAVINE_EIGHT Double8 splitExponent (Double8 x, Double8& exponent) noexcept
{
    const auto bits = _mm512_castpd_si512 (x.v);
    const auto shifted = _mm512_or_si512 (_mm512_srli_epi64 (bits, 52), _mm512_castpd_si512 (_mm512_set1_pd (0x1p52)));
    exponent = { _mm512_sub_pd (_mm512_castsi512_pd (shifted), _mm512_set1_pd (0x1p52 + 1023.0)) };
    const auto mantissa = _mm512_or_si512 (_mm512_and_si512 (bits, _mm512_set1_epi64 (0x000fffffffffffffll)),
                                           _mm512_set1_epi64 (0x3ff0000000000000ll));
    return { _mm512_castsi512_pd (mantissa) };
}

TESSARAVINE_EIGHT Double8 clampExponent (Double8 t) noexcept
{
    return { _mm512_min_pd (_mm512_set1_pd (700.0), _mm512_max_pd (_mm512_set1_pd (-700.0), t.v)) };
}
 #pragma GCC diagnostic pop
#endif

//==============================================================================
// Estrin's scheme: pairs of terms first, then the pairs combined by rising powers of x. The
// steps that depend on each other are few, which matters for the angle smoothers, whose every
// sample waits on the one before. Unrolled at compile time, so every term stays in a register.
template <typename D, size_t n, size_t... i>
inline std::array<D, (n + 1) / 2> estrinLevel (const std::array<D, n>& level, D power, std::index_sequence<i...>) noexcept
{
    if constexpr (n % 2 != 0)
        return { (level[2 * i + 1] * power + level[2 * i])..., level[n - 1] };
    else
        return { (level[2 * i + 1] * power + level[2 * i])... };
}

template <typename D, size_t n>
inline D estrin (const std::array<D, n>& level, D power) noexcept
{
    if constexpr (n == 1)
        return level[0];
    else
    {
        const auto next = estrinLevel (level, power, std::make_index_sequence<n / 2> {});
        if constexpr (next.size() == 1)
            return next[0];
        else
            return estrin (next, power * power);
    }
}

template <typename D, size_t n, size_t... i>
inline D polynomial (const double (&terms)[n], D x, std::index_sequence<i...>) noexcept
{
    if constexpr (n % 2 != 0)
        return estrin (std::array<D, (n + 1) / 2> { (x * terms[2 * i + 1] + terms[2 * i])..., broadcast (terms[n - 1], x) },
                       x * x);
    else
        return estrin (std::array<D, n / 2> { (x * terms[2 * i + 1] + terms[2 * i])... }, x * x);
}

template <typename D, size_t n>
inline D polynomial (const double (&terms)[n], D x) noexcept
{
    static_assert (n >= 2);
    return polynomial (terms, x, std::make_index_sequence<n / 2> {});
}

template <typename D>
inline D roundToInteger (D x) noexcept
{
    return (x + roundingShift) - roundingShift;
}

// sin x and cos x for |x| < 2^20.
template <typename D>
inline void sinCos (D x, D& sine, D& cosine, D& quadrant, D& reduced) noexcept
{
    const D k = roundToInteger (x * twoOverPi);
    const D r = (x - k * halfPiHigh) - k * halfPiLow;
    reduced = r;
    const D z = r * r;
    const D s = r * polynomial (sinTerms, z);
    const D c = polynomial (cosTerms, z);

    // The quadrant q = k mod 4, found in doubles: k / 4 - 0.375 rounds to floor (k / 4).
    const D q = k - roundToInteger (k * 0.25 - 0.375) * 4.0;
    const auto swap = either (q == 1.0, q == 3.0);
    const auto sineNegative = q >= 2.0;
    const auto cosineNegative = either (q == 1.0, q == 2.0);
    const D sineMagnitude = select (swap, c, s);
    const D cosineMagnitude = select (swap, s, c);
    sine = select (sineNegative, -sineMagnitude, sineMagnitude);
    cosine = select (cosineNegative, -cosineMagnitude, cosineMagnitude);
    quadrant = q;
}

template <typename D>
inline void sinCos (D x, D& sine, D& cosine) noexcept
{
    D quadrant, reduced;
    sinCos (x, sine, cosine, quadrant, reduced);
}

// atan2 (sin a, cos a) of the sine and cosine rounded to float, for |a| < 2^20: a itself brought
// into [-pi, pi], corrected for the rounding. With (s, c) the sine and cosine before rounding and
// (ds, dc) what rounding added, atan2 (s + ds, c + dc) = a + atan ((c ds - s dc) / (1 + s ds + c dc)),
// and the terms this leaves out are below 2^-70. No division and no arctangent: this is the
// shorter path for the angle smoothers, whose every sample waits on the one before.
template <typename D>
inline D principalAngle (D a) noexcept
{
    D s, c, q, r;
    sinCos (a, s, c, q, r);
    const D wrapped = q * halfPi + r;
    const D angle = select (wrapped > pi, wrapped - 2.0 * pi, wrapped);
    const D ds = roundToFloat (s) - s, dc = roundToFloat (c) - c;
    return angle + (c * ds - s * dc) * (1.0 - (s * ds + c * dc));
}

// principalAngle for |a| < nearZeroLimit, where the reduction leaves a as it is in quadrant 0:
// the same operations without those that could only give back what they were given. The
// smoothers' arcs are mostly this small, and every step of theirs waits on the one before.
inline constexpr float nearZeroLimit = 0.78f; // below pi / 4, so k rounds to 0 with room to spare

template <typename D>
inline D principalAngleNearZero (D a) noexcept
{
    const D z = a * a;
    const D s = a * polynomial (sinTerms, z);
    const D c = polynomial (cosTerms, z);
    const D ds = roundToFloat (s) - s, dc = roundToFloat (c) - c;
    return a + (c * ds - s * dc) * (1.0 - (s * ds + c * dc));
}

// e^x for x in [-700, 700].
template <typename D>
inline D exp (D x) noexcept
{
    const D k = roundToInteger (x * log2e);
    const D r = (x - k * ln2High) - k * ln2Low;
    return polynomial (expTerms, r) * powerOfTwo (k);
}

// ln x for a positive normal x.
template <typename D>
inline D log (D x) noexcept
{
    D e;
    D m = splitExponent (x, e);
    const auto high = m > sqrtTwo;
    m = select (high, m * 0.5, m);
    e = select (high, e + 1.0, e);
    const D s = (m - 1.0) / (m + 1.0);
    return e * ln2 + (s + s) * polynomial (atanhTerms, s * s);
}

// atan2 (|y|, |x|), in [0, pi/2].
template <typename D>
inline D atan2FirstQuadrant (D y, D x) noexcept
{
    const D ay = absOf (y), ax = absOf (x);
    const auto steep = ay > ax;
    const D num = select (steep, ax, ay);
    const D den = select (steep, ay, ax);

    // Above tan (pi/8), atan t = pi/4 + atan ((t - 1) / (t + 1)).
    const auto upper = num > den * tanEighthPi;
    const D t = select (den == 0.0, den, select (upper, num - den, num) / select (upper, num + den, den));
    const D a = select (upper, broadcast (quarterPi, x), broadcast (0.0, x)) + t * polynomial (atanTerms, t * t);
    return select (steep, halfPi - a, a);
}

// atan2 (y, x) from atan2 (|y|, |x|), with the C library's quadrants and signed zeros.
template <typename D>
inline D atan2InQuadrant (D firstQuadrant, D y, D x) noexcept
{
    return withSignOf (select (signBitOf (x), pi - firstQuadrant, firstQuadrant), y);
}

template <typename D>
inline D atan2 (D y, D x) noexcept
{
    return atan2InQuadrant (atan2FirstQuadrant (y, x), y, x);
}

// atan2 (y, x) and atan2 (-y, -x), which share all but their quadrant.
template <typename D>
inline void atan2AndOpposite (D y, D x, D& forward, D& opposite) noexcept
{
    const D firstQuadrant = atan2FirstQuadrant (y, x);
    forward = atan2InQuadrant (firstQuadrant, y, x);
    opposite = atan2InQuadrant (firstQuadrant, -y, -x);
}
} // namespace detail

//==============================================================================
// One value.

inline void sinCos (float x, float& sine, float& cosine) noexcept
{
    const double v = x;
    double s, c;
    if (std::fabs (v) < detail::sinCosLimit)
        detail::sinCos (v, s, c);
    else
    {
        s = std::sin (v);
        c = std::cos (v);
    }
    sine = static_cast<float> (s);
    cosine = static_cast<float> (c);
}

inline float sin (float x) noexcept
{
    float s, c;
    sinCos (x, s, c);
    return s;
}

inline float cos (float x) noexcept
{
    float s, c;
    sinCos (x, s, c);
    return c;
}

inline float atan2 (float y, float x) noexcept
{
    return static_cast<float> (detail::atan2<double> (y, x));
}

// atan2 (y, x) and atan2 (-y, -x).
inline void atan2AndOpposite (float y, float x, float& forward, float& opposite) noexcept
{
    double f, o;
    detail::atan2AndOpposite<double> (y, x, f, o);
    forward = static_cast<float> (f);
    opposite = static_cast<float> (o);
}

inline float exp (float x) noexcept
{
    if (std::isnan (x))
        return x;
    return static_cast<float> (detail::exp (detail::clampExponent (static_cast<double> (x))));
}

namespace detail
{
// x^y for the logarithm of a positive finite x: the one-value powers' last step.
inline float raised (double logOfX, float y) noexcept
{
    return static_cast<float> (exp (clampExponent (static_cast<double> (y) * logOfX)));
}
} // namespace detail

// x^y for y > 0: 0 at x = 0, not a number for x < 0.
inline float pow (float x, float y) noexcept
{
    if (! (x > 0.0f))
        return x == 0.0f ? 0.0f : std::numeric_limits<float>::quiet_NaN();
    if (std::isinf (x))
        return x;
    return detail::raised (detail::log<double> (x), y);
}

// pow (10, y), without working out the logarithm of 10 each time.
inline float powOfTen (float y) noexcept
{
    return detail::raised (detail::logOfTen, y);
}

// pow (x, y) and pow (x, z), sharing the logarithm of x.
inline void powersOf (float x, float y, float z, float& toY, float& toZ) noexcept
{
    if (! (x > 0.0f) || std::isinf (x))
    {
        toY = pow (x, y);
        toZ = pow (x, z);
        return;
    }
    const double logOfX = detail::log<double> (x);
    toY = detail::raised (logOfX, y);
    toZ = detail::raised (logOfX, z);
}

// atan2 (sin a, cos a) with the sine and cosine rounded to float: a brought into [-pi, pi].
inline float principalAngle (float a) noexcept
{
    if (! (std::fabs (a) < static_cast<float> (detail::sinCosLimit)))
    {
        float s, c;
        sinCos (a, s, c);
        return atan2 (s, c);
    }
    return static_cast<float> (detail::principalAngle<double> (a));
}

//==============================================================================
// The in-range work of the four-wide forms, built for AVX2. Each entry point carries the AVX2
// target and is flattened, so everything it calls is inlined into it and becomes AVX code there;
// nothing else is built for AVX2, so no inline function can be linked in as an AVX copy that an
// older processor would then run. A function built for AVX2 that calls these (the moving runs)
// inlines them whole.
#if TESSARAVINE_MODEL_MATH_AVX
 #define TESSARAVINE_AVX2_ENTRY __attribute__ ((target ("avx2"), flatten))
 #define TESSARAVINE_AVX512_ENTRY __attribute__ ((target (TESSARAVINE_AVX512_FEATURES), flatten))
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wpsabi"

namespace detail
{
TESSARAVINE_AVX2_ENTRY inline Double4 widened (lanes::Float4 x) noexcept
{
    return __builtin_convertvector ((Floats4) x.v, Double4);
}

TESSARAVINE_AVX2_ENTRY inline lanes::Float4 narrowed (Double4 x) noexcept
{
    return { (__m128) __builtin_convertvector (x, Floats4) };
}

// The same for eight, further down with the AVX-512 forms.
TESSARAVINE_EIGHT Double8 widened (lanes::Float8 x) noexcept;
TESSARAVINE_EIGHT lanes::Float8 narrowed (Double8 x) noexcept;

// The wide forms' bodies, for four lanes in Double4 or eight in Double8: each entry point inlines
// one into the build it is made for.
template <typename Lanes>
inline void sinCosOf (Lanes x, Lanes& sine, Lanes& cosine) noexcept
{
    decltype (widened (x)) s, c;
    sinCos (widened (x), s, c);
    sine = narrowed (s);
    cosine = narrowed (c);
}

template <typename Lanes>
inline void atan2AndOppositeOf (Lanes y, Lanes x, Lanes& forward, Lanes& opposite) noexcept
{
    decltype (widened (x)) f, o;
    atan2AndOpposite (widened (y), widened (x), f, o);
    forward = narrowed (f);
    opposite = narrowed (o);
}

template <typename Lanes>
inline Lanes principalAngleOf (Lanes a) noexcept
{
    return narrowed (principalAngle (widened (a)));
}

template <typename Lanes>
inline Lanes expOf (Lanes x) noexcept
{
    return narrowed (exp (clampExponent (widened (x))));
}

template <typename Lanes>
inline Lanes powOf (Lanes x, Lanes y) noexcept
{
    return narrowed (exp (clampExponent (widened (y) * log (widened (x)))));
}

template <typename Lanes>
inline Lanes powOfTenOf (Lanes y) noexcept
{
    return narrowed (exp (clampExponent (widened (y) * logOfTen)));
}

template <typename Lanes>
inline void powersOfOf (Lanes x, Lanes y, Lanes z, Lanes& toY, Lanes& toZ) noexcept
{
    const auto logOfX = log (widened (x));
    toY = narrowed (exp (clampExponent (widened (y) * logOfX)));
    toZ = narrowed (exp (clampExponent (widened (z) * logOfX)));
}
} // namespace detail

// The entry points of one wide build: each inlines the body above that it names.
 #define TESSARAVINE_WIDE_ENTRY_POINTS(ENTRY, Lanes)                                                              \
     ENTRY inline void sinCos (Lanes x, Lanes& sine, Lanes& cosine) noexcept { detail::sinCosOf (x, sine, cosine); }  \
     ENTRY inline void atan2AndOpposite (Lanes y, Lanes x, Lanes& forward, Lanes& opposite) noexcept                   \
     {                                                                                                             \
         detail::atan2AndOppositeOf (y, x, forward, opposite);                                                     \
     }                                                                                                             \
     ENTRY inline Lanes principalAngle (Lanes a) noexcept { return detail::principalAngleOf (a); }                \
     ENTRY inline Lanes exp (Lanes x) noexcept { return detail::expOf (x); }                                      \
     ENTRY inline Lanes pow (Lanes x, Lanes y) noexcept { return detail::powOf (x, y); }                          \
     ENTRY inline Lanes powOfTen (Lanes y) noexcept { return detail::powOfTenOf (y); }                            \
     ENTRY inline void powersOf (Lanes x, Lanes y, Lanes z, Lanes& toY, Lanes& toZ) noexcept                      \
     {                                                                                                             \
         detail::powersOfOf (x, y, z, toY, toZ);                                                                   \
     }

namespace avx
{
TESSARAVINE_WIDE_ENTRY_POINTS (TESSARAVINE_AVX2_ENTRY, lanes::Float4)
} // namespace avx
 #pragma GCC diagnostic pop
#endif

//==============================================================================
// The one-value forms over the lanes of a wider form that its fast path cannot take. Out of line,
// so the flattened wide builds do not carry a copy of them at every use.
namespace detail
{
[[gnu::noinline, gnu::cold]] inline void sinCosEach (const float* x, float* sine, float* cosine, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        model_math::sinCos (x[i], sine[i], cosine[i]);
}

[[gnu::noinline, gnu::cold]] inline void principalAngleEach (const float* a, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = model_math::principalAngle (a[i]);
}

[[gnu::noinline, gnu::cold]] inline void powEach (const float* x, const float* y, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = model_math::pow (x[i], y[i]);
}
} // namespace detail

//==============================================================================
// Two or four values.

#if TESSARAVINE_LANES_SSE2
namespace detail
{
inline void widen (lanes::Float4 x, Double2& low, Double2& high) noexcept
{
    low = { _mm_cvtps_pd (x.v) };
    high = { _mm_cvtps_pd (_mm_movehl_ps (x.v, x.v)) };
}

inline lanes::Float4 narrow (Double2 low, Double2 high) noexcept
{
    return { _mm_movelh_ps (_mm_cvtpd_ps (low.v), _mm_cvtpd_ps (high.v)) };
}

inline bool allBelow (lanes::Float4 magnitude, float limit) noexcept
{
    return _mm_movemask_ps (_mm_cmplt_ps (magnitude.v, _mm_set1_ps (limit))) == 0xf;
}

// The bases the fast powers take: every lane above 0 and below infinity.
inline bool allPositiveAndFinite (lanes::Float4 x) noexcept
{
    const auto positiveFinite = _mm_and_ps (_mm_cmpgt_ps (x.v, _mm_setzero_ps()),
                                            _mm_cmplt_ps (x.v, _mm_set1_ps (std::numeric_limits<float>::infinity())));
    return _mm_movemask_ps (positiveFinite) == 0xf;
}

inline Double2 clampExponent (Double2 t) noexcept
{
    return { _mm_min_pd (_mm_set1_pd (700.0), _mm_max_pd (_mm_set1_pd (-700.0), t.v)) };
}
} // namespace detail

inline void sinCos (lanes::Float4 x, lanes::Float4& sine, lanes::Float4& cosine) noexcept
{
    if (! detail::allBelow (lanes::absOf (x), static_cast<float> (detail::sinCosLimit)))
    {
        float in[4], s[4], c[4];
        lanes::store (in, x);
        detail::sinCosEach (in, s, c, 4);
        sine = lanes::load (s);
        cosine = lanes::load (c);
        return;
    }

#if TESSARAVINE_MODEL_MATH_AVX
    if (takesAvx2())
        return avx::sinCos (x, sine, cosine);
#endif
    detail::Double2 low, high, sLow, cLow, sHigh, cHigh;
    detail::widen (x, low, high);
    detail::sinCos (low, sLow, cLow);
    detail::sinCos (high, sHigh, cHigh);
    sine = detail::narrow (sLow, sHigh);
    cosine = detail::narrow (cLow, cHigh);
}

// principalAngle of two values at once.
inline void principalAngles (float a, float b, float& outA, float& outB) noexcept
{
    if (! (std::fabs (a) < static_cast<float> (detail::sinCosLimit) && std::fabs (b) < static_cast<float> (detail::sinCosLimit)))
    {
        outA = principalAngle (a);
        outB = principalAngle (b);
        return;
    }

    const detail::Double2 both { _mm_cvtps_pd (_mm_setr_ps (a, b, 0.0f, 0.0f)) };
    const bool nearZero = std::fabs (a) < detail::nearZeroLimit && std::fabs (b) < detail::nearZeroLimit;
    const auto angles = nearZero ? detail::principalAngleNearZero (both) : detail::principalAngle (both);
    float out[4];
    _mm_storeu_ps (out, _mm_cvtpd_ps (angles.v));
    outA = out[0];
    outB = out[1];
}

inline void atan2AndOpposite (lanes::Float4 y, lanes::Float4 x, lanes::Float4& forward, lanes::Float4& opposite) noexcept
{
#if TESSARAVINE_MODEL_MATH_AVX
    if (takesAvx2())
        return avx::atan2AndOpposite (y, x, forward, opposite);
#endif
    detail::Double2 yLow, yHigh, xLow, xHigh, forwardLow, forwardHigh, oppositeLow, oppositeHigh;
    detail::widen (y, yLow, yHigh);
    detail::widen (x, xLow, xHigh);
    detail::atan2AndOpposite (yLow, xLow, forwardLow, oppositeLow);
    detail::atan2AndOpposite (yHigh, xHigh, forwardHigh, oppositeHigh);
    forward = detail::narrow (forwardLow, forwardHigh);
    opposite = detail::narrow (oppositeLow, oppositeHigh);
}

inline lanes::Float4 principalAngle (lanes::Float4 a) noexcept
{
    if (! detail::allBelow (lanes::absOf (a), static_cast<float> (detail::sinCosLimit)))
    {
        float in[4], out[4];
        lanes::store (in, a);
        detail::principalAngleEach (in, out, 4);
        return lanes::load (out);
    }
#if TESSARAVINE_MODEL_MATH_AVX
    if (takesAvx2())
        return avx::principalAngle (a);
#endif
    detail::Double2 low, high;
    detail::widen (a, low, high);
    return detail::narrow (detail::principalAngle (low), detail::principalAngle (high));
}

inline lanes::Float4 exp (lanes::Float4 x) noexcept
{
#if TESSARAVINE_MODEL_MATH_AVX
    if (takesAvx2())
        return avx::exp (x);
#endif
    detail::Double2 low, high;
    detail::widen (x, low, high);
    return detail::narrow (detail::exp (detail::clampExponent (low)), detail::exp (detail::clampExponent (high)));
}

inline lanes::Float4 pow (lanes::Float4 x, lanes::Float4 y) noexcept
{
    if (! detail::allPositiveAndFinite (x))
    {
        float bases[4], exponents[4], out[4];
        lanes::store (bases, x);
        lanes::store (exponents, y);
        detail::powEach (bases, exponents, out, 4);
        return lanes::load (out);
    }

#if TESSARAVINE_MODEL_MATH_AVX
    if (takesAvx2())
        return avx::pow (x, y);
#endif
    detail::Double2 xLow, xHigh, yLow, yHigh;
    detail::widen (x, xLow, xHigh);
    detail::widen (y, yLow, yHigh);
    const auto low = detail::clampExponent (yLow * detail::log (xLow));
    const auto high = detail::clampExponent (yHigh * detail::log (xHigh));
    return detail::narrow (detail::exp (low), detail::exp (high));
}

inline lanes::Float4 powOfTen (lanes::Float4 y) noexcept
{
#if TESSARAVINE_MODEL_MATH_AVX
    if (takesAvx2())
        return avx::powOfTen (y);
#endif
    detail::Double2 low, high;
    detail::widen (y, low, high);
    return detail::narrow (detail::exp (detail::clampExponent (low * detail::logOfTen)),
                           detail::exp (detail::clampExponent (high * detail::logOfTen)));
}

inline void powersOf (lanes::Float4 x, lanes::Float4 y, lanes::Float4 z, lanes::Float4& toY, lanes::Float4& toZ) noexcept
{
    if (! detail::allPositiveAndFinite (x))
    {
        toY = pow (x, y);
        toZ = pow (x, z);
        return;
    }

#if TESSARAVINE_MODEL_MATH_AVX
    if (takesAvx2())
        return avx::powersOf (x, y, z, toY, toZ);
#endif
    detail::Double2 xLow, xHigh, yLow, yHigh, zLow, zHigh;
    detail::widen (x, xLow, xHigh);
    detail::widen (y, yLow, yHigh);
    detail::widen (z, zLow, zHigh);
    const auto logLow = detail::log (xLow), logHigh = detail::log (xHigh);
    toY = detail::narrow (detail::exp (detail::clampExponent (yLow * logLow)), detail::exp (detail::clampExponent (yHigh * logHigh)));
    toZ = detail::narrow (detail::exp (detail::clampExponent (zLow * logLow)), detail::exp (detail::clampExponent (zHigh * logHigh)));
}
#else
inline void principalAngles (float a, float b, float& outA, float& outB) noexcept
{
    outA = principalAngle (a);
    outB = principalAngle (b);
}

inline void sinCos (lanes::Float4 x, lanes::Float4& sine, lanes::Float4& cosine) noexcept
{
    for (int i = 0; i < 4; ++i)
        sinCos (x.v[i], sine.v[i], cosine.v[i]);
}

inline void atan2AndOpposite (lanes::Float4 y, lanes::Float4 x, lanes::Float4& forward, lanes::Float4& opposite) noexcept
{
    for (int i = 0; i < 4; ++i)
        atan2AndOpposite (y.v[i], x.v[i], forward.v[i], opposite.v[i]);
}

inline lanes::Float4 principalAngle (lanes::Float4 a) noexcept
{
    return lanes::eachLane<lanes::Float4> ([&] (int i) { return principalAngle (a.v[i]); });
}

inline lanes::Float4 exp (lanes::Float4 x) noexcept
{
    return lanes::eachLane<lanes::Float4> ([&] (int i) { return exp (x.v[i]); });
}

inline lanes::Float4 pow (lanes::Float4 x, lanes::Float4 y) noexcept
{
    return lanes::eachLane<lanes::Float4> ([&] (int i) { return pow (x.v[i], y.v[i]); });
}

inline lanes::Float4 powOfTen (lanes::Float4 y) noexcept
{
    return lanes::eachLane<lanes::Float4> ([&] (int i) { return powOfTen (y.v[i]); });
}

inline void powersOf (lanes::Float4 x, lanes::Float4 y, lanes::Float4 z, lanes::Float4& toY, lanes::Float4& toZ) noexcept
{
    for (int i = 0; i < 4; ++i)
        powersOf (x.v[i], y.v[i], z.v[i], toY.v[i], toZ.v[i]);
}
#endif

//==============================================================================
// Eight values, for code built for AVX2 or wider (the moving runs' eight-sample forms), where these
// are inlined whole: the whole eight in AVX-512 registers where the path takes AVX-512, else as two
// halves of the AVX2 forms. Lanes the fast forms cannot take go through the one-value forms, as in
// the four-wide forms.
#if TESSARAVINE_MODEL_MATH_AVX
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wpsabi"
namespace detail
{
TESSARAVINE_EIGHT Double8 widened (lanes::Float8 x) noexcept { return { _mm512_cvtps_pd (x.v) }; }
TESSARAVINE_EIGHT lanes::Float8 narrowed (Double8 x) noexcept { return { _mm512_cvtpd_ps (x.v) }; }
} // namespace detail

// Each is flattened, so that where it is not inlined (in the AVX2 build, which never takes it)
// its one copy is whole.
namespace avx512
{
TESSARAVINE_WIDE_ENTRY_POINTS (TESSARAVINE_AVX512_ENTRY, lanes::Float8)
} // namespace avx512
 #undef TESSARAVINE_WIDE_ENTRY_POINTS

namespace detail
{
 #define TESSARAVINE_WIDE inline TESSARAVINE_WIDE_LANES_TARGET
TESSARAVINE_WIDE lanes::Float8 joined (lanes::Float4 low, lanes::Float4 high) noexcept
{
    return { _mm256_set_m128 (high.v, low.v) };
}

TESSARAVINE_WIDE bool allPositiveAndFinite (lanes::Float8 x) noexcept
{
    const auto positive = _mm256_cmp_ps (x.v, _mm256_setzero_ps(), _CMP_GT_OS);
    const auto finite = _mm256_cmp_ps (x.v, _mm256_set1_ps (std::numeric_limits<float>::infinity()), _CMP_LT_OS);
    return _mm256_movemask_ps (_mm256_and_ps (positive, finite)) == 0xff;
}
} // namespace detail

TESSARAVINE_WIDE void sinCos (lanes::Float8 x, lanes::Float8& sine, lanes::Float8& cosine) noexcept
{
    if (! lanes::allBelow (lanes::absOf (x), static_cast<float> (detail::sinCosLimit)))
    {
        float in[8], s[8], c[8];
        lanes::store (in, x);
        detail::sinCosEach (in, s, c, 8);
        sine = lanes::load8 (s);
        cosine = lanes::load8 (c);
        return;
    }
    if (takesAvx512())
        return avx512::sinCos (x, sine, cosine);
    lanes::Float4 s[2], c[2];
    avx::sinCos (lanes::lowHalf (x), s[0], c[0]);
    avx::sinCos (lanes::highHalf (x), s[1], c[1]);
    sine = detail::joined (s[0], s[1]);
    cosine = detail::joined (c[0], c[1]);
}

TESSARAVINE_WIDE void atan2AndOpposite (lanes::Float8 y, lanes::Float8 x, lanes::Float8& forward,
                                       lanes::Float8& opposite) noexcept
{
    if (takesAvx512())
        return avx512::atan2AndOpposite (y, x, forward, opposite);
    lanes::Float4 f[2], o[2];
    avx::atan2AndOpposite (lanes::lowHalf (y), lanes::lowHalf (x), f[0], o[0]);
    avx::atan2AndOpposite (lanes::highHalf (y), lanes::highHalf (x), f[1], o[1]);
    forward = detail::joined (f[0], f[1]);
    opposite = detail::joined (o[0], o[1]);
}

TESSARAVINE_WIDE lanes::Float8 principalAngle (lanes::Float8 a) noexcept
{
    if (! lanes::allBelow (lanes::absOf (a), static_cast<float> (detail::sinCosLimit)))
    {
        float in[8], out[8];
        lanes::store (in, a);
        detail::principalAngleEach (in, out, 8);
        return lanes::load8 (out);
    }
    if (takesAvx512())
        return avx512::principalAngle (a);
    return detail::joined (avx::principalAngle (lanes::lowHalf (a)), avx::principalAngle (lanes::highHalf (a)));
}

TESSARAVINE_WIDE lanes::Float8 exp (lanes::Float8 x) noexcept
{
    if (takesAvx512())
        return avx512::exp (x);
    return detail::joined (avx::exp (lanes::lowHalf (x)), avx::exp (lanes::highHalf (x)));
}

TESSARAVINE_WIDE lanes::Float8 pow (lanes::Float8 x, lanes::Float8 y) noexcept
{
    if (! detail::allPositiveAndFinite (x))
    {
        float bases[8], exponents[8], out[8];
        lanes::store (bases, x);
        lanes::store (exponents, y);
        detail::powEach (bases, exponents, out, 8);
        return lanes::load8 (out);
    }
    if (takesAvx512())
        return avx512::pow (x, y);
    return detail::joined (avx::pow (lanes::lowHalf (x), lanes::lowHalf (y)),
                           avx::pow (lanes::highHalf (x), lanes::highHalf (y)));
}

TESSARAVINE_WIDE lanes::Float8 powOfTen (lanes::Float8 y) noexcept
{
    if (takesAvx512())
        return avx512::powOfTen (y);
    return detail::joined (avx::powOfTen (lanes::lowHalf (y)), avx::powOfTen (lanes::highHalf (y)));
}

TESSARAVINE_WIDE void powersOf (lanes::Float8 x, lanes::Float8 y, lanes::Float8 z, lanes::Float8& toY,
                               lanes::Float8& toZ) noexcept
{
    if (! detail::allPositiveAndFinite (x))
    {
        toY = pow (x, y);
        toZ = pow (x, z);
        return;
    }
    if (takesAvx512())
        return avx512::powersOf (x, y, z, toY, toZ);
    lanes::Float4 y4[2], z4[2];
    avx::powersOf (lanes::lowHalf (x), lanes::lowHalf (y), lanes::lowHalf (z), y4[0], z4[0]);
    avx::powersOf (lanes::highHalf (x), lanes::highHalf (y), lanes::highHalf (z), y4[1], z4[1]);
    toY = detail::joined (y4[0], y4[1]);
    toZ = detail::joined (z4[0], z4[1]);
}
 #undef TESSARAVINE_WIDE
 #pragma GCC diagnostic pop
#endif
} // namespace model_math
} // namespace tessaravine
