#pragma once

// Four floats worked on together: SSE2 where the processor has it (every x86-64 does), plain
// loops elsewhere; and eight, in AVX registers, for code built for AVX2 or wider (below). Each
// operation is the IEEE single-precision operation the scalar code would do, lane by lane and in
// the same order, so results are bit-identical to the scalar path.
// TESSARAVINE_PORTABLE_LANES takes the plain loops on any processor: the renderer's tests run
// once built that way, so the form other processors get is tested here too.

#if (defined(__SSE2__) || defined(_M_X64)) && ! defined(TESSARAVINE_PORTABLE_LANES)
 #define TESSARAVINE_LANES_SSE2 1
 #include <emmintrin.h>
#else
 #define TESSARAVINE_LANES_SSE2 0
#endif

// Eight floats, in AVX registers, for code built for AVX2 or AVX-512 alone (see ModelMath.h): GCC
// on x86-64, whose flatten inlines a whole call tree into a function built for a wider target.
#if TESSARAVINE_LANES_SSE2 && defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__)
 #define TESSARAVINE_LANES_WIDE 1
// GCC 12's AVX-512 intrinsics fill their unused operands with a deliberately undefined value,
// which its own uninitialised-use warning then reports wherever they are inlined.
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wuninitialized"
 #include <immintrin.h>
 #pragma GCC diagnostic pop
 #define TESSARAVINE_WIDE_LANES_TARGET __attribute__ ((target ("avx2")))
#else
 #define TESSARAVINE_LANES_WIDE 0
#endif

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace tessaravine
{

namespace lanes
{
#if TESSARAVINE_LANES_SSE2

// An aggregate, so the functions build it with braces and it can carry its own operators. Declared
// without an initialiser, its lanes are indeterminate until assigned.
struct Float4
{
    __m128 v;
};

struct Int4
{
    __m128i v;
};

// The unaligned form is needed because delay reads start at any element of a buffer; the aligned
// load requires an address that is a multiple of 16. Four floats from p on must be readable.
inline Float4 load (const float* p) noexcept { return { _mm_loadu_ps (p) }; }
inline void store (float* p, Float4 a) noexcept { _mm_storeu_ps (p, a.v); }
inline Float4 broadcast (float x) noexcept { return { _mm_set1_ps (x) }; }
// The setr form puts a in lane 0, the lane store writes to the lowest address. _mm_set_ps takes
// its arguments the other way round and would reverse the samples.
inline Float4 setLanes (float a, float b, float c, float d) noexcept { return { _mm_setr_ps (a, b, c, d) }; }
inline Float4 operator+ (Float4 a, Float4 b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
inline Float4 operator- (Float4 a, Float4 b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
inline Float4 operator* (Float4 a, Float4 b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
inline Float4 operator/ (Float4 a, Float4 b) noexcept { return { _mm_div_ps (a.v, b.v) }; }

// std::min (a, b), which is (b < a) ? b : a.
inline Float4 minOf (Float4 a, Float4 b) noexcept { return { _mm_min_ps (b.v, a.v) }; }
// Clears just the sign bit, so -0.0 becomes 0.0 and a lane that is not a number stays so.
inline Float4 absOf (Float4 a) noexcept { return { _mm_andnot_ps (_mm_set1_ps (-0.0f), a.v) }; }

// Mixed with a constant, which takes every lane.
inline Float4 operator+ (Float4 a, float b) noexcept { return { _mm_add_ps (a.v, _mm_set1_ps (b)) }; }
inline Float4 operator- (Float4 a, float b) noexcept { return { _mm_sub_ps (a.v, _mm_set1_ps (b)) }; }
inline Float4 operator* (Float4 a, float b) noexcept { return { _mm_mul_ps (a.v, _mm_set1_ps (b)) }; }
inline Float4 operator/ (Float4 a, float b) noexcept { return { _mm_div_ps (a.v, _mm_set1_ps (b)) }; }
inline Float4 operator+ (float a, Float4 b) noexcept { return { _mm_add_ps (_mm_set1_ps (a), b.v) }; }
inline Float4 operator- (float a, Float4 b) noexcept { return { _mm_sub_ps (_mm_set1_ps (a), b.v) }; }
inline Float4 operator* (float a, Float4 b) noexcept { return { _mm_mul_ps (_mm_set1_ps (a), b.v) }; }
inline Float4 operator/ (float a, Float4 b) noexcept { return { _mm_div_ps (_mm_set1_ps (a), b.v) }; }
// Flips the sign bit instead of subtracting from zero: 0 - 0 gives +0.0, while the scalar -a turns
// 0.0 into -0.0.
inline Float4 operator- (Float4 a) noexcept { return { _mm_xor_ps (a.v, _mm_set1_ps (-0.0f)) }; }
inline Float4 sqrtOf (Float4 a) noexcept { return { _mm_sqrt_ps (a.v) }; }

// std::max (a, b), which is (a < b) ? b : a.
inline Float4 maxOf (Float4 a, Float4 b) noexcept { return { _mm_max_ps (b.v, a.v) }; }

// a < b ? ifLess : otherwise
inline Float4 selectLess (Float4 a, Float4 b, Float4 ifLess, Float4 otherwise) noexcept
{
    // Each lane of the mask is all ones or all zeros. A comparison with a lane that is not a
    // number is false, so that lane takes otherwise.
    const auto mask = _mm_cmplt_ps (a.v, b.v);
    return { _mm_or_ps (_mm_and_ps (mask, ifLess.v), _mm_andnot_ps (mask, otherwise.v)) };
}

inline Int4 loadInts (const int* p) noexcept { return { _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p)) }; }
inline void storeInts (int* p, Int4 a) noexcept { _mm_storeu_si128 (reinterpret_cast<__m128i*> (p), a.v); }
inline Int4 truncateToInt (Float4 a) noexcept { return { _mm_cvttps_epi32 (a.v) }; }
inline Float4 toFloat (Int4 a) noexcept { return { _mm_cvtepi32_ps (a.v) }; }
inline Int4 operator+ (Int4 a, int b) noexcept { return { _mm_add_epi32 (a.v, _mm_set1_epi32 (b)) }; }
inline Int4 operator+ (Int4 a, Int4 b) noexcept { return { _mm_add_epi32 (a.v, b.v) }; }
inline Int4 operator- (Int4 a, Int4 b) noexcept { return { _mm_sub_epi32 (a.v, b.v) }; }
inline Int4 ramp (int first) noexcept { return { _mm_setr_epi32 (first, first + 1, first + 2, first + 3) }; }
inline int firstLane (Int4 a) noexcept { return _mm_cvtsi128_si32 (a.v); }
inline bool equal (Int4 a, Int4 b) noexcept { return _mm_movemask_epi8 (_mm_cmpeq_epi32 (a.v, b.v)) == 0xffff; }

// Whether every lane lies in [lo, hi] (false for a lane that is not a number).
inline bool allWithin (Float4 a, float lo, float hi) noexcept
{
    const auto inside = _mm_and_ps (_mm_cmpge_ps (a.v, _mm_set1_ps (lo)), _mm_cmple_ps (a.v, _mm_set1_ps (hi)));
    // One bit for each lane: 0xf is all four inside.
    return _mm_movemask_ps (inside) == 0xf;
}

// std::isfinite (a) ? a : 0.0f
inline Float4 finiteOrZero (Float4 a) noexcept
{
    // With the sign cleared, one comparison rules out both infinities, and it is also false for a
    // lane that is not a number.
    const auto finite = _mm_cmplt_ps (_mm_andnot_ps (_mm_set1_ps (-0.0f), a.v), _mm_set1_ps (std::numeric_limits<float>::infinity()));
    return { _mm_and_ps (finite, a.v) };
}

// a >= limit ? a - limit : a
inline Int4 wrapAt (Int4 a, int limit) noexcept
{
    // SSE2 compares signed ints for greater-than but not for greater-or-equal, hence limit - 1.
    const auto over = _mm_cmpgt_epi32 (a.v, _mm_set1_epi32 (limit - 1));
    // Subtracts limit at most once, so a must be below 2 * limit to land in range. With limit 8,
    // ramp (6) gives 6, 7, 8, 9 and this makes it 6, 7, 0, 1. Negative values pass unchanged.
    return { _mm_sub_epi32 (a.v, _mm_and_si128 (over, _mm_set1_epi32 (limit))) };
}

// a >= limit ? 0 : a
inline Int4 zeroAt (Int4 a, int limit) noexcept
{
    // Meant for the slot after a wrapped one, where the only overshoot is limit itself: with limit
    // 8, slot 7 + 1 becomes 0. Larger values become 0 too, unlike in wrapAt.
    return { _mm_andnot_si128 (_mm_cmpgt_epi32 (a.v, _mm_set1_epi32 (limit - 1)), a.v) };
}

#else

// The member is an array here and a register in the SSE2 form, so code shared by both goes through
// the functions and leaves v alone.
struct Float4
{
    float v[4];
};

struct Int4
{
    int v[4];
};

// Builds a result by calling op with lane numbers 0 to 3 in order. Result appears in no argument,
// so callers must name it; the lambdas capture by reference, which holds because op is finished
// before the return.
template <typename Result, typename Op>
inline Result eachLane (Op op) noexcept
{
    // Left uninitialised because the loop sets all four lanes.
    Result r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = op (i);
    return r;
}

inline Float4 load (const float* p) noexcept { return eachLane<Float4> ([&] (int i) { return p[i]; }); }
inline void store (float* p, Float4 a) noexcept
{
    for (int i = 0; i < 4; ++i)
        p[i] = a.v[i];
}
inline Float4 broadcast (float x) noexcept { return { { x, x, x, x } }; }
inline Float4 setLanes (float a, float b, float c, float d) noexcept { return { { a, b, c, d } }; }
inline Float4 operator+ (Float4 a, Float4 b) noexcept { return eachLane<Float4> ([&] (int i) { return a.v[i] + b.v[i]; }); }
inline Float4 operator- (Float4 a, Float4 b) noexcept { return eachLane<Float4> ([&] (int i) { return a.v[i] - b.v[i]; }); }
inline Float4 operator* (Float4 a, Float4 b) noexcept { return eachLane<Float4> ([&] (int i) { return a.v[i] * b.v[i]; }); }
inline Float4 operator/ (Float4 a, Float4 b) noexcept { return eachLane<Float4> ([&] (int i) { return a.v[i] / b.v[i]; }); }
inline Float4 minOf (Float4 a, Float4 b) noexcept
{
    // The order of the comparison matters: when the two are equal, or either is not a number, a is
    // returned, as the SSE2 form does with its swapped operands.
    return eachLane<Float4> ([&] (int i) { return b.v[i] < a.v[i] ? b.v[i] : a.v[i]; });
}
inline Float4 absOf (Float4 a) noexcept { return eachLane<Float4> ([&] (int i) { return std::abs (a.v[i]); }); }

inline Float4 operator+ (Float4 a, float b) noexcept { return a + broadcast (b); }
inline Float4 operator- (Float4 a, float b) noexcept { return a - broadcast (b); }
inline Float4 operator* (Float4 a, float b) noexcept { return a * broadcast (b); }
inline Float4 operator/ (Float4 a, float b) noexcept { return a / broadcast (b); }
inline Float4 operator+ (float a, Float4 b) noexcept { return broadcast (a) + b; }
inline Float4 operator- (float a, Float4 b) noexcept { return broadcast (a) - b; }
inline Float4 operator* (float a, Float4 b) noexcept { return broadcast (a) * b; }
inline Float4 operator/ (float a, Float4 b) noexcept { return broadcast (a) / b; }
inline Float4 operator- (Float4 a) noexcept { return eachLane<Float4> ([&] (int i) { return -a.v[i]; }); }
inline Float4 sqrtOf (Float4 a) noexcept { return eachLane<Float4> ([&] (int i) { return std::sqrt (a.v[i]); }); }
inline Float4 maxOf (Float4 a, Float4 b) noexcept
{
    return eachLane<Float4> ([&] (int i) { return a.v[i] < b.v[i] ? b.v[i] : a.v[i]; });
}
inline Float4 selectLess (Float4 a, Float4 b, Float4 ifLess, Float4 otherwise) noexcept
{
    return eachLane<Float4> ([&] (int i) { return a.v[i] < b.v[i] ? ifLess.v[i] : otherwise.v[i]; });
}
inline Int4 loadInts (const int* p) noexcept { return eachLane<Int4> ([&] (int i) { return p[i]; }); }
inline void storeInts (int* p, Int4 a) noexcept
{
    for (int i = 0; i < 4; ++i)
        p[i] = a.v[i];
}
inline Int4 truncateToInt (Float4 a) noexcept { return eachLane<Int4> ([&] (int i) { return static_cast<int> (a.v[i]); }); }
inline Float4 toFloat (Int4 a) noexcept { return eachLane<Float4> ([&] (int i) { return static_cast<float> (a.v[i]); }); }
inline Int4 operator+ (Int4 a, int b) noexcept { return eachLane<Int4> ([&] (int i) { return a.v[i] + b; }); }
inline Int4 operator+ (Int4 a, Int4 b) noexcept { return eachLane<Int4> ([&] (int i) { return a.v[i] + b.v[i]; }); }
inline Int4 operator- (Int4 a, Int4 b) noexcept { return eachLane<Int4> ([&] (int i) { return a.v[i] - b.v[i]; }); }
inline Int4 ramp (int first) noexcept { return eachLane<Int4> ([&] (int i) { return first + i; }); }
inline int firstLane (Int4 a) noexcept { return a.v[0]; }
inline bool equal (Int4 a, Int4 b) noexcept { return std::equal (a.v, a.v + 4, b.v); }
inline bool allWithin (Float4 a, float lo, float hi) noexcept
{
    return std::all_of (a.v, a.v + 4, [=] (float x) { return x >= lo && x <= hi; });
}
inline Float4 finiteOrZero (Float4 a) noexcept
{
    return eachLane<Float4> ([&] (int i) { return std::isfinite (a.v[i]) ? a.v[i] : 0.0f; });
}
inline Int4 wrapAt (Int4 a, int limit) noexcept
{
    return eachLane<Int4> ([&] (int i) { return a.v[i] >= limit ? a.v[i] - limit : a.v[i]; });
}
inline Int4 zeroAt (Int4 a, int limit) noexcept
{
    return eachLane<Int4> ([&] (int i) { return a.v[i] >= limit ? 0 : a.v[i]; });
}

#endif

#if TESSARAVINE_LANES_WIDE
// The same operations on eight lanes. Only ever inlined into functions built for AVX2 or wider,
// so these never cross a call with their vectors.
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wpsabi"
struct Float8
{
    __m256 v;
};

 #define TESSARAVINE_WIDE inline TESSARAVINE_WIDE_LANES_TARGET
TESSARAVINE_WIDE Float8 load8 (const float* p) noexcept { return { _mm256_loadu_ps (p) }; }
TESSARAVINE_WIDE void store (float* p, Float8 a) noexcept { _mm256_storeu_ps (p, a.v); }
TESSARAVINE_WIDE Float8 broadcast8 (float x) noexcept { return { _mm256_set1_ps (x) }; }
TESSARAVINE_WIDE Float8 operator+ (Float8 a, Float8 b) noexcept { return { _mm256_add_ps (a.v, b.v) }; }
TESSARAVINE_WIDE Float8 operator- (Float8 a, Float8 b) noexcept { return { _mm256_sub_ps (a.v, b.v) }; }
TESSARAVINE_WIDE Float8 operator* (Float8 a, Float8 b) noexcept { return { _mm256_mul_ps (a.v, b.v) }; }
TESSARAVINE_WIDE Float8 operator/ (Float8 a, Float8 b) noexcept { return { _mm256_div_ps (a.v, b.v) }; }
TESSARAVINE_WIDE Float8 minOf (Float8 a, Float8 b) noexcept { return { _mm256_min_ps (b.v, a.v) }; }
TESSARAVINE_WIDE Float8 maxOf (Float8 a, Float8 b) noexcept { return { _mm256_max_ps (b.v, a.v) }; }
TESSARAVINE_WIDE Float8 absOf (Float8 a) noexcept { return { _mm256_andnot_ps (_mm256_set1_ps (-0.0f), a.v) }; }
TESSARAVINE_WIDE Float8 operator+ (Float8 a, float b) noexcept { return { _mm256_add_ps (a.v, _mm256_set1_ps (b)) }; }
TESSARAVINE_WIDE Float8 operator- (Float8 a, float b) noexcept { return { _mm256_sub_ps (a.v, _mm256_set1_ps (b)) }; }
TESSARAVINE_WIDE Float8 operator* (Float8 a, float b) noexcept { return { _mm256_mul_ps (a.v, _mm256_set1_ps (b)) }; }
TESSARAVINE_WIDE Float8 operator/ (Float8 a, float b) noexcept { return { _mm256_div_ps (a.v, _mm256_set1_ps (b)) }; }
TESSARAVINE_WIDE Float8 operator+ (float a, Float8 b) noexcept { return { _mm256_add_ps (_mm256_set1_ps (a), b.v) }; }
TESSARAVINE_WIDE Float8 operator- (float a, Float8 b) noexcept { return { _mm256_sub_ps (_mm256_set1_ps (a), b.v) }; }
TESSARAVINE_WIDE Float8 operator* (float a, Float8 b) noexcept { return { _mm256_mul_ps (_mm256_set1_ps (a), b.v) }; }
TESSARAVINE_WIDE Float8 operator/ (float a, Float8 b) noexcept { return { _mm256_div_ps (_mm256_set1_ps (a), b.v) }; }
TESSARAVINE_WIDE Float8 operator- (Float8 a) noexcept { return { _mm256_xor_ps (a.v, _mm256_set1_ps (-0.0f)) }; }
TESSARAVINE_WIDE Float8 sqrtOf (Float8 a) noexcept { return { _mm256_sqrt_ps (a.v) }; }

TESSARAVINE_WIDE Float8 selectLess (Float8 a, Float8 b, Float8 ifLess, Float8 otherwise) noexcept
{
    return { _mm256_blendv_ps (otherwise.v, ifLess.v, _mm256_cmp_ps (a.v, b.v, _CMP_LT_OS)) };
}

// Whether every lane is below limit (false for a lane that is not a number).
TESSARAVINE_WIDE bool allBelow (Float8 a, float limit) noexcept
{
    return _mm256_movemask_ps (_mm256_cmp_ps (a.v, _mm256_set1_ps (limit), _CMP_LT_OS)) == 0xff;
}

// Whether every lane lies in [lo, hi] (false for a lane that is not a number).
TESSARAVINE_WIDE bool allWithin (Float8 a, float lo, float hi) noexcept
{
    const auto inside = _mm256_and_ps (_mm256_cmp_ps (a.v, _mm256_set1_ps (lo), _CMP_GE_OS),
                                       _mm256_cmp_ps (a.v, _mm256_set1_ps (hi), _CMP_LE_OS));
    return _mm256_movemask_ps (inside) == 0xff;
}

// std::isfinite (a) ? a : 0.0f
TESSARAVINE_WIDE Float8 finiteOrZero (Float8 a) noexcept
{
    const auto magnitude = _mm256_andnot_ps (_mm256_set1_ps (-0.0f), a.v);
    const auto finite = _mm256_cmp_ps (magnitude, _mm256_set1_ps (std::numeric_limits<float>::infinity()), _CMP_LT_OS);
    return { _mm256_and_ps (finite, a.v) };
}

struct Int8
{
    __m256i v;
};

TESSARAVINE_WIDE void storeInts (int* p, Int8 a) noexcept { _mm256_storeu_si256 (reinterpret_cast<__m256i*> (p), a.v); }
TESSARAVINE_WIDE Int8 truncateToInt (Float8 a) noexcept { return { _mm256_cvttps_epi32 (a.v) }; }
TESSARAVINE_WIDE Float8 toFloat (Int8 a) noexcept { return { _mm256_cvtepi32_ps (a.v) }; }
TESSARAVINE_WIDE Int8 operator+ (Int8 a, int b) noexcept { return { _mm256_add_epi32 (a.v, _mm256_set1_epi32 (b)) }; }
TESSARAVINE_WIDE Int8 operator+ (Int8 a, Int8 b) noexcept { return { _mm256_add_epi32 (a.v, b.v) }; }
TESSARAVINE_WIDE Int8 operator- (Int8 a, Int8 b) noexcept { return { _mm256_sub_epi32 (a.v, b.v) }; }
TESSARAVINE_WIDE Int8 ramp8 (int first) noexcept
{
    return { _mm256_add_epi32 (_mm256_set1_epi32 (first), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7)) };
}
TESSARAVINE_WIDE int firstLane (Int8 a) noexcept { return _mm256_cvtsi256_si32 (a.v); }
TESSARAVINE_WIDE bool equal (Int8 a, Int8 b) noexcept { return _mm256_movemask_epi8 (_mm256_cmpeq_epi32 (a.v, b.v)) == -1; }

// a >= limit ? a - limit : a
TESSARAVINE_WIDE Int8 wrapAt (Int8 a, int limit) noexcept
{
    const auto over = _mm256_cmpgt_epi32 (a.v, _mm256_set1_epi32 (limit - 1));
    return { _mm256_sub_epi32 (a.v, _mm256_and_si256 (over, _mm256_set1_epi32 (limit))) };
}

// a >= limit ? 0 : a
TESSARAVINE_WIDE Int8 zeroAt (Int8 a, int limit) noexcept
{
    return { _mm256_andnot_si256 (_mm256_cmpgt_epi32 (a.v, _mm256_set1_epi32 (limit - 1)), a.v) };
}

// The first four lanes and the last four.
TESSARAVINE_WIDE Float4 lowHalf (Float8 a) noexcept { return { _mm256_castps256_ps128 (a.v) }; }
TESSARAVINE_WIDE Float4 highHalf (Float8 a) noexcept { return { _mm256_extractf128_ps (a.v, 1) }; }
 #undef TESSARAVINE_WIDE
 #pragma GCC diagnostic pop
#endif

// The same operations on one float, so that code written once runs on one sample or four.
inline float minOf (float a, float b) noexcept { return std::min (a, b); }
inline float maxOf (float a, float b) noexcept { return std::max (a, b); }
inline float sqrtOf (float a) noexcept { return std::sqrt (a); }
inline float selectLess (float a, float b, float ifLess, float otherwise) noexcept { return a < b ? ifLess : otherwise; }
inline float absOf (float a) noexcept { return std::abs (a); }
inline bool allWithin (float a, float lo, float hi) noexcept { return a >= lo && a <= hi; }
inline float finiteOrZero (float a) noexcept { return std::isfinite (a) ? a : 0.0f; }
// Writes one float where the Float4 overload writes four, so templated code should advance its
// pointer by width<V>.
inline void store (float* p, float a) noexcept { *p = a; }

// How many consecutive samples a V holds, and loading that many.
template <typename V>
inline constexpr int width = 1;
template <>
inline constexpr int width<Float4> = 4;
#if TESSARAVINE_LANES_WIDE
template <>
inline constexpr int width<Float8> = 8;
#endif

template <typename V>
inline V loadAs (const float* p) noexcept;
template <>
inline float loadAs<float> (const float* p) noexcept { return *p; }
template <>
inline Float4 loadAs<Float4> (const float* p) noexcept { return load (p); }
#if TESSARAVINE_LANES_WIDE
template <>
inline TESSARAVINE_WIDE_LANES_TARGET Float8 loadAs<Float8> (const float* p) noexcept { return load8 (p); }
#endif

// The write positions of `first` and the samples after it, as many as a V holds.
template <typename V>
inline auto rampOf (int first) noexcept
{
    if constexpr (std::is_same_v<V, float>)
        return first;
    else if constexpr (std::is_same_v<V, Float4>)
        return ramp (first);
#if TESSARAVINE_LANES_WIDE
    else
        return ramp8 (first);
#endif
}

template <typename V>
inline V splat (float x) noexcept;
template <>
inline float splat<float> (float x) noexcept { return x; }
template <>
inline Float4 splat<Float4> (float x) noexcept { return broadcast (x); }
#if TESSARAVINE_LANES_WIDE
template <>
inline TESSARAVINE_WIDE_LANES_TARGET Float8 splat<Float8> (float x) noexcept { return broadcast8 (x); }
#endif
} // namespace lanes
} // namespace tessaravine
