// The placement model's own sin, cos, atan2, exp and pow: rounded correctly over the ranges the
// model uses, and the same to the bit whether worked one value, four or eight at a time.
#include "renderer/ModelMath.h"
#include "support/FourWideForms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <random>

using namespace tessaravine;

namespace
{
// Stricter than ==, which takes 0.0f and -0.0f as equal, and looser for NaN, which == never
// matches: two NaNs pass here if their bits agree.
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

// Distance in float steps between two finite floats of the same sign.
int64_t floatSteps (float a, float b)
{
    int32_t x, y;
    // Read as integers, neighbouring floats of one sign differ by one: 1.0f is 0x3F800000 and the
    // next float up is 0x3F800001, one step away.
    std::memcpy (&x, &a, sizeof x);
    std::memcpy (&y, &b, sizeof y);
    // Across the sign the integer difference means nothing. The two zeros count as no distance,
    // and anything else gets the largest int32_t, which fails any small bound.
    if ((x < 0) != (y < 0))
        return a == b ? 0 : std::numeric_limits<int32_t>::max();
    return std::abs (static_cast<int64_t> (x) - static_cast<int64_t> (y));
}

// The eight-wide forms, built for AVX-512 as the moving runs build them. Arrays in and out, so no
// vector crosses a call between code built for different processors.
using EightWide = void (*) (const float*, const float*, float*);
#if TESSARAVINE_MODEL_MATH_AVX
 // Each use defines one function of the EightWide signature. Forms with two results write them to
 // first and second, and a comma expression then picks one, so (sinCos (x, first, second), first)
 // stores the sines. The outer parentheses keep its commas from splitting the macro's arguments. x
 // is simply the first input, which for atan2 is the y coordinate.
 #define EIGHT_WIDE(name, expression)                                                                           \
     TESSARAVINE_AVX512_ENTRY void name (const float* a, const float* b, float* out)                        \
     {                                                                                                          \
         [[maybe_unused]] const auto x = lanes::load8 (a), y = lanes::load8 (b);                               \
         [[maybe_unused]] lanes::Float8 first, second;                                                          \
         lanes::store (out, expression);                                                                        \
     }
EIGHT_WIDE (sinEight, (model_math::sinCos (x, first, second), first))
EIGHT_WIDE (cosEight, (model_math::sinCos (x, first, second), second))
EIGHT_WIDE (atan2Eight, (model_math::atan2AndOpposite (x, y, first, second), first))
EIGHT_WIDE (oppositeEight, (model_math::atan2AndOpposite (x, y, first, second), second))
EIGHT_WIDE (expEight, model_math::exp (x))
EIGHT_WIDE (powEight, model_math::pow (x, y))
EIGHT_WIDE (principalAngleEight, model_math::principalAngle (x))
EIGHT_WIDE (powOfTenEight, model_math::powOfTen (y))
EIGHT_WIDE (firstPowerEight, (model_math::powersOf (x, y, lanes::splat<lanes::Float8> (0.72f), first, second), first))
EIGHT_WIDE (secondPowerEight, (model_math::powersOf (x, y, lanes::splat<lanes::Float8> (0.72f), first, second), second))
 #undef EIGHT_WIDE
#else
constexpr EightWide sinEight = nullptr, cosEight = nullptr, atan2Eight = nullptr, oppositeEight = nullptr,
                    expEight = nullptr, powEight = nullptr, principalAngleEight = nullptr, powOfTenEight = nullptr,
                    firstPowerEight = nullptr, secondPowerEight = nullptr;
#endif

// The form must not be null, as all of them are in a build without TESSARAVINE_MODEL_MATH_AVX. The
// tests ask canTake (Path::avx512) before they come here.
std::array<float, 8> eightOf (EightWide form, const std::array<float, 8>& a, const std::array<float, 8>& b)
{
    std::array<float, 8> out;
    form (a.data(), b.data(), out.data());
    return out;
}

// One function in each of its forms, with the arguments in the same order throughout, so that a
// single drawn pair can be fed to all of them. A test may leave out a form it does not use: the
// principal angle case has neither four nor exact.
struct MathCase
{
    const char* name;
    // The reference for the wider forms, which must match it to the bit, and the form that is
    // itself measured against exact.
    std::function<float (float, float)> one;
    std::function<lanes::Float4 (lanes::Float4, lanes::Float4)> four;
    EightWide eight;
    std::function<double (double, double)> exact; // the C library in double precision
    // Draws both arguments from the caller's generator, so a fixed seed repeats the same values.
    // Functions of one argument get 0.0f as the second and ignore it.
    std::function<std::pair<float, float> (std::mt19937&)> input;
};

std::vector<MathCase> mathCases()
{
    using F4 = lanes::Float4;
    // The distribution is made anew at each call, which leaves the generator as the only state
    // carried from draw to draw.
    const auto uniform = [] (float lo, float hi) {
        return [lo, hi] (std::mt19937& g) { return std::uniform_real_distribution<float> (lo, hi) (g); };
    };
    // Seven is a little more than a full turn of about 6.283, so angles past the wrap are drawn on
    // both sides.
    const auto angle = uniform (-7.0f, 7.0f), unit = uniform (-1.0f, 1.0f), fraction = uniform (0.0f, 1.0f);
    // Spreads values evenly by order of magnitude from 1e-30 to about 15.8. A uniform draw over
    // the same range would hardly ever give a tiny base.
    const auto wide = [] (std::mt19937& g) { return std::pow (10.0f, std::uniform_real_distribution<float> (-30.0f, 1.2f) (g)); };
    const auto exponent = uniform (0.05f, 2.0f), cutoffArgument = uniform (-2.83f, 0.0f), decibels = uniform (-1.0f, 6.0f);

    // The input lambdas capture by value because they outlive this function's locals. The last two
    // cases both run pow: the first mixes one wide base with three fractions out of four on
    // average, the second holds the base at 10 and takes exponents from -1 to 6.
    return {
        { "sin", [] (float x, float) { return model_math::sin (x); },
          [] (F4 x, F4) { F4 s, c; model_math::sinCos (x, s, c); return s; }, sinEight,
          [] (double x, double) { return std::sin (x); }, [=] (std::mt19937& g) { return std::make_pair (angle (g), 0.0f); } },
        { "cos", [] (float x, float) { return model_math::cos (x); },
          [] (F4 x, F4) { F4 s, c; model_math::sinCos (x, s, c); return c; }, cosEight,
          [] (double x, double) { return std::cos (x); }, [=] (std::mt19937& g) { return std::make_pair (angle (g), 0.0f); } },
        { "atan2", [] (float y, float x) { return model_math::atan2 (y, x); },
          [] (F4 y, F4 x) { F4 forward, opposite; model_math::atan2AndOpposite (y, x, forward, opposite); return forward; },
          atan2Eight,
          [] (double y, double x) { return std::atan2 (y, x); }, [=] (std::mt19937& g) { return std::make_pair (unit (g), unit (g)); } },
        { "atan2 of the opposite point",
          [] (float y, float x) { float forward, opposite; model_math::atan2AndOpposite (y, x, forward, opposite); return opposite; },
          [] (F4 y, F4 x) { F4 forward, opposite; model_math::atan2AndOpposite (y, x, forward, opposite); return opposite; },
          oppositeEight,
          [] (double y, double x) { return std::atan2 (-y, -x); }, [=] (std::mt19937& g) { return std::make_pair (unit (g), unit (g)); } },
        { "exp", [] (float x, float) { return model_math::exp (x); }, [] (F4 x, F4) { return model_math::exp (x); }, expEight,
          [] (double x, double) { return std::exp (x); }, [=] (std::mt19937& g) { return std::make_pair (cutoffArgument (g), 0.0f); } },
        { "pow", [] (float x, float y) { return model_math::pow (x, y); },
          [] (F4 x, F4 y) { return model_math::pow (x, y); }, powEight,
          [] (double x, double y) { return std::pow (x, y); },
          [=] (std::mt19937& g) { return std::make_pair (g() % 4 == 0 ? wide (g) : fraction (g), exponent (g)); } },
        { "pow of ten", [] (float x, float y) { return model_math::pow (x, y); },
          [] (F4 x, F4 y) { return model_math::pow (x, y); }, powEight,
          [] (double x, double y) { return std::pow (x, y); }, [=] (std::mt19937& g) { return std::make_pair (10.0f, decibels (g)); } },
    };
}

// Copies the vector out so that single lanes can be indexed and compared.
std::array<float, 4> lanesOf (lanes::Float4 v)
{
    std::array<float, 4> out;
    lanes::store (out.data(), v);
    return out;
}

// The signed zeros, infinities, tiny and huge values: as the C library has them, in both widths.
void checkEdgeValues()
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // The smallest positive float, about 1.4e-45, is subnormal, so code that assumes a normalised
    // exponent would get it wrong.
    const float tiny = std::numeric_limits<float>::denorm_min();

    struct Atan2Row
    {
        // In the order atan2 takes them, y first.
        float y, x;
    };
    // The signed zeros decide the quadrant, as in C.
    const Atan2Row atan2Rows[] = { { 0.0f, 0.0f }, { -0.0f, 0.0f }, { 0.0f, -0.0f }, { -0.0f, -0.0f },
                                   { 1.0f, -0.0f }, { -1.0f, 0.0f }, { 0.0f, -1.0f }, { -0.0f, -1.0f },
                                   { tiny, 1.0f }, { 1.0f, tiny }, { 3.0f, 3.0f }, { -2.0f, -2.0f } };
    for (const auto& r : atan2Rows)
    {
        SCOPED_TRACE (testing::Message() << "atan2 (" << r.y << ", " << r.x << ")");
        const float expected = std::atan2 (r.y, r.x);
        // Compared by bits because the sign of a zero result counts: atan2 (-0, 0) is -0, while
        // atan2 (0, -0) is pi.
        EXPECT_TRUE (sameBits (model_math::atan2 (r.y, r.x), expected)) << model_math::atan2 (r.y, r.x);

        // The pair form (one value or four) gives the same, and the opposite point's angle with its
        // own signed zeros (rounded from double: glibc's atan2f misses atan2 (-1, -tiny) by a step).
        float forward, opposite;
        model_math::atan2AndOpposite (r.y, r.x, forward, opposite);
        EXPECT_TRUE (sameBits (forward, expected));
        // Negating both arguments flips zeros too. For the row (0, 0) the forward angle is 0, but
        // the opposite one is atan2 (-0, -0), which is -pi.
        const auto oppositeExpected = static_cast<float> (std::atan2 (-static_cast<double> (r.y), -static_cast<double> (r.x)));
        EXPECT_TRUE (sameBits (opposite, oppositeExpected)) << opposite;
        lanes::Float4 forwardFour, oppositeFour;
        // All four lanes hold the same point, so looking at lane 0 is enough.
        model_math::atan2AndOpposite (lanes::broadcast (r.y), lanes::broadcast (r.x), forwardFour, oppositeFour);
        EXPECT_TRUE (sameBits (lanesOf (forwardFour)[0], expected));
        EXPECT_TRUE (sameBits (lanesOf (forwardFour)[0], forward));
        EXPECT_TRUE (sameBits (lanesOf (oppositeFour)[0], opposite));
    }

    struct PowRow
    {
        float x, y, expected;
    };
    // Most of the expected values are exact, such as 4 to the 0.5 being 2. The last row starts
    // from a subnormal base but ends near 8e-35, a normal float, so losing the base to zero would
    // show.
    const PowRow powRows[] = { { 0.0f, 1.88f, 0.0f }, { 1.0f, 0.72f, 1.0f }, { 10.0f, 1.0f, 10.0f },
                               { 4.0f, 0.5f, 2.0f }, { inf, 0.28f, inf }, { tiny, 0.76f, std::pow (tiny, 0.76f) } };
    for (const auto& r : powRows)
    {
        SCOPED_TRACE (testing::Message() << "pow (" << r.x << ", " << r.y << ")");
        EXPECT_EQ (model_math::pow (r.x, r.y), r.expected);
        // A lane the fast form cannot take sends all four through the one-value form.
        const auto four = lanesOf (model_math::pow (lanes::setLanes (r.x, 0.5f, 2.0f, 0.25f), lanes::broadcast (r.y)));
        // Lane 0 carries the row's base and lane 3 an ordinary 0.25, so this also shows that an
        // awkward lane leaves its neighbour's result unchanged.
        EXPECT_TRUE (sameBits (four[0], model_math::pow (r.x, r.y)));
        EXPECT_TRUE (sameBits (four[3], model_math::pow (0.25f, r.y)));
    }
    // A negative base with a fractional exponent has no real result, so NaN is expected, as in C.
    EXPECT_TRUE (std::isnan (model_math::pow (-0.5f, 0.72f)));
    EXPECT_TRUE (std::isnan (model_math::pow (nan, 0.72f)));

    // Exactness where the model leans on it, and no trouble outside its ranges.
    EXPECT_TRUE (sameBits (model_math::sin (-0.0f), -0.0f));
    EXPECT_EQ (model_math::cos (0.0f), 1.0f);
    EXPECT_EQ (model_math::exp (0.0f), 1.0f);
    // e to the -200 is about 1e-87, far below the smallest float, and e to the 200 is about 7e86,
    // far above the largest, so these must end at zero and infinity.
    EXPECT_EQ (model_math::exp (-200.0f), 0.0f);
    EXPECT_EQ (model_math::exp (200.0f), inf);
    EXPECT_TRUE (std::isnan (model_math::exp (nan)));
    EXPECT_TRUE (std::isnan (model_math::sin (inf)));
    for (const float big : { 1.0e6f, -3.0e7f, 1.0e30f })
    {
        SCOPED_TRACE (big);
        // So far out, the one-value sine is held to an absolute tolerance against the double
        // result, not to the exact bits.
        EXPECT_NEAR (model_math::sin (big), static_cast<float> (std::sin (static_cast<double> (big))), 1e-7f);
        lanes::Float4 s, c;
        // Only lane 1 is large. It must match the one-value form, and lane 0 must still give the
        // ordinary cosine of 0.5.
        model_math::sinCos (lanes::setLanes (0.5f, big, -1.0f, 2.0f), s, c);
        EXPECT_TRUE (sameBits (lanesOf (s)[1], model_math::sin (big)));
        EXPECT_TRUE (sameBits (lanesOf (c)[0], model_math::cos (0.5f)));
    }
}
} // namespace

// Every four-wide form runs every case, 400000 values each. The one-value result is compared with
// the four-wide lanes for identical bits, and with the double-precision C library rounded to float
// for accuracy.
TEST (ModelMath, RoundsCorrectlyAndFourAtATimeGivesTheSameBits)
{
    constexpr int draws = 100000; // of four values each
    for (const auto& form : testing_support::fourWideForms())
    for (const auto& c : mathCases())
    {
        SCOPED_TRACE (testing::Message() << c.name << ", four at a time in " << form.name);
        testing_support::ScopedFourWideForm use (form);
        // Seeded inside the loops, so each case sees the same inputs under every form and a
        // failure can be repeated.
        std::mt19937 generator (7);
        int notNearest = 0, lanesDiffer = 0;
        int64_t worstSteps = 0;
        for (int draw = 0; draw < draws; ++draw)
        {
            float a[4], b[4];
            for (int i = 0; i < 4; ++i)
                std::tie (a[i], b[i]) = c.input (generator);
            const auto four = lanesOf (c.four (lanes::load (a), lanes::load (b)));
            for (int i = 0; i < 4; ++i)
            {
                const float one = c.one (a[i], b[i]);
                // The float arguments are widened without loss, worked out in double and rounded
                // once more to float, which makes this the reference for the nearest result.
                const float nearest = static_cast<float> (c.exact (a[i], b[i]));
                // Differences are counted, not asserted one by one, so a failure reports how many
                // there were instead of flooding the output.
                lanesDiffer += sameBits (one, four[static_cast<size_t> (i)]) ? 0 : 1;
                notNearest += sameBits (one, nearest) ? 0 : 1;
                worstSteps = std::max (worstSteps, floatSteps (one, nearest));
            }
        }
        EXPECT_EQ (lanesDiffer, 0);
        // Even a result that is not the nearest float must be right next to it.
        EXPECT_LE (worstSteps, 1);
        // Rounding the double result again can itself miss by one step, very rarely.
        EXPECT_LE (notNearest, 2) << "of " << 4 * draws;
    }
}

TEST (ModelMath, EdgeValuesBehaveAsTheCLibraryAndAgreeAcrossWidths)
{
    for (const auto& form : testing_support::fourWideForms())
    {
        SCOPED_TRACE (form.name);
        testing_support::ScopedFourWideForm use (form);
        checkEdgeValues();
    }
}

// The angle is brought into the range from -pi to pi by way of its sine and cosine: 5.0 comes out
// near 5 - 2 pi, or -1.283. The reference takes the model's own rounded sine and cosine and does
// only the arctangent in double, so errors of the sine and cosine are not charged to
// principalAngle.
TEST (ModelMath, PrincipalAngleIsTheArctangentOfTheRoundedSineAndCosine)
{
    std::mt19937 generator (3);
    std::uniform_real_distribution<float> angle (-6.3f, 6.3f), small (-1.0e-3f, 1.0e-3f);
    for (const auto& form : testing_support::fourWideForms())
    {
        SCOPED_TRACE (form.name);
        testing_support::ScopedFourWideForm use (form);
        int notNearest = 0;
        for (int draw = 0; draw < 50000; ++draw)
        {
            float a[4];
            // One draw in five takes all its lanes within a thousandth of zero, where values from
            // the full range would seldom fall.
            for (auto& x : a)
                x = draw % 5 == 0 ? small (generator) : angle (generator);
            // The signed zeros, then the floats nearest to pi and -pi. 3.1415927f lies just past
            // pi, so its sine is about -8.7e-8 and the angle flips to the other end, near -pi.
            if (draw == 0)
                std::copy_n (std::begin ({ 0.0f, -0.0f, 3.1415927f, -3.1415927f }), 4, a);
            // Either side of where a pair of small arcs takes the shorter way.
            if (draw == 1)
                std::copy_n (std::begin ({ 0.77999997f, -0.77999997f, 0.78f, -0.78f }), 4, a);
            // A mixed group: a value at the edge of the small arcs, a tiny one, the float nearest
            // to a quarter of pi, and negative zero.
            if (draw == 2)
                std::copy_n (std::begin ({ -0.78f, 1.0e-30f, 0.78539819f, -0.0f }), 4, a);
            const auto four = lanesOf (model_math::principalAngle (lanes::load (a)));
            float pair[2];
            // The pair form takes two angles, so only lanes 0 and 1 have a counterpart to compare
            // with below.
            model_math::principalAngles (a[0], a[1], pair[0], pair[1]);

            for (size_t i = 0; i < 4; ++i)
            {
                const float one = model_math::principalAngle (a[i]);
                ASSERT_TRUE (sameBits (one, four[i])) << a[i];
                if (i < 2)
                    ASSERT_TRUE (sameBits (one, pair[i])) << a[i];
                float s, c;
                model_math::sinCos (a[i], s, c);
                const float nearest = static_cast<float> (std::atan2 (static_cast<double> (s), static_cast<double> (c)));
                ASSERT_LE (floatSteps (one, nearest), 1) << a[i];
                // Here == is enough, since a zero of either sign is no rounding miss.
                notNearest += one == nearest ? 0 : 1;
            }
        }
        EXPECT_LE (notNearest, 2) << "of 200000";
    }
}

// Ten's logarithm taken as a constant, and two powers of one base sharing its logarithm: pow's own
// bits in every form, whatever the base (zeros, negatives, infinities, not a number included).
TEST (ModelMath, PowersThatShareALogarithmGivePowsOwnBits)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Compared exactly, in double: if the constant differed from what log gives for 10, powOfTen
    // could drift from pow (10, y) in the last bit.
    EXPECT_TRUE (model_math::detail::log (10.0) == model_math::detail::logOfTen);
    // NaN has many bit patterns and the forms need not agree on one, so two NaNs match whatever
    // their bits.
    const auto sameOrBothNan = [] (float a, float b) { return sameBits (a, b) || (std::isnan (a) && std::isnan (b)); };

    std::mt19937 generator (17);
    std::uniform_real_distribution<float> fraction (0.0f, 1.0f), exponent (0.05f, 2.0f), decibels (-10.0f, 8.0f);
    std::vector<float> bases { 0.0f, -0.0f, -0.5f, inf, -inf, nan, std::numeric_limits<float>::denorm_min(), 1.0f, 1.0e30f };
    // Paired with the bases by index, so the lists must stay equally long: -0.5 meets infinity,
    // and 1.0 meets 200. Each base is also raised to the fixed 0.72 below.
    std::vector<float> exponents { 0.0f, -0.0f, inf, -inf, nan, 1.0e-30f, -200.0f, 200.0f, 0.5f };
    // Fills up from the nine special pairs to exactly 40000, a multiple of eight, so the loop
    // below never reads past the end in its last group.
    while (bases.size() % 8 != 0 || bases.size() < 40000)
    {
        // About a quarter of the bases are spread by magnitude from 1 down to 1e-30, and the rest
        // lie evenly between 0 and 1.
        bases.push_back (generator() % 4 == 0 ? std::pow (10.0f, -30.0f * fraction (generator)) : fraction (generator));
        exponents.push_back (generator() % 2 == 0 ? exponent (generator) : decibels (generator));
    }

    for (const auto& form : testing_support::fourWideForms())
    {
        SCOPED_TRACE (form.name);
        testing_support::ScopedFourWideForm use (form);
        for (size_t at = 0; at < bases.size(); at += 8)
        {
            std::array<float, 8> x, y, tens {}, firsts {}, seconds {};
            std::copy_n (bases.begin() + static_cast<long> (at), 8, x.begin());
            std::copy_n (exponents.begin() + static_cast<long> (at), 8, y.begin());
            // The four-wide forms take the group as lanes 0 to 3 and then 4 to 7, writing into the
            // same places so that index i means the same input everywhere.
            for (size_t half = 0; half < 8; half += 4)
            {
                lanes::Float4 first, second;
                model_math::powersOf (lanes::load (&x[half]), lanes::load (&y[half]), lanes::broadcast (0.72f), first, second);
                lanes::store (&tens[half], model_math::powOfTen (lanes::load (&y[half])));
                lanes::store (&firsts[half], first);
                lanes::store (&seconds[half], second);
            }
            // Built for AVX-512, the eight-wide forms still take the path chosen: whole, or in halves.
            const bool eightWide = model_math::canTake (model_math::Path::avx512);
            for (size_t i = 0; i < 8; ++i)
            {
                float first, second;
                // first is x to the y and second is x to the 0.72, each checked against a pow call
                // of its own.
                model_math::powersOf (x[i], y[i], 0.72f, first, second);
                const float ownTen = model_math::pow (10.0f, y[i]), ownFirst = model_math::pow (x[i], y[i]),
                            ownSecond = model_math::pow (x[i], 0.72f);
                ASSERT_TRUE (sameOrBothNan (model_math::powOfTen (y[i]), ownTen)) << y[i];
                ASSERT_TRUE (sameOrBothNan (first, ownFirst) && sameOrBothNan (second, ownSecond)) << x[i] << " " << y[i];
                ASSERT_TRUE (sameOrBothNan (tens[i], ownTen)) << y[i];
                ASSERT_TRUE (sameOrBothNan (firsts[i], ownFirst) && sameOrBothNan (seconds[i], ownSecond)) << x[i] << " " << y[i];
                // Without this condition the eight-wide pointers could be null.
                if (eightWide)
                {
                    ASSERT_TRUE (sameOrBothNan (eightOf (powOfTenEight, x, y)[i], ownTen)) << y[i];
                    ASSERT_TRUE (sameOrBothNan (eightOf (firstPowerEight, x, y)[i], ownFirst)) << x[i] << " " << y[i];
                    ASSERT_TRUE (sameOrBothNan (eightOf (secondPowerEight, x, y)[i], ownSecond)) << x[i] << " " << y[i];
                }
            }
        }
    }
}

TEST (ModelMath, EightAtATimeGivesTheSameBitsAsOne)
{
    // Has to come before the first eightOf, which calls through the pointer unchecked.
    if (! model_math::canTake (model_math::Path::avx512))
        GTEST_SKIP() << "this processor has no AVX-512";

    // Random values over each function's range, then every pair of the values that the fast forms
    // send through the one-value form or treat apart: signed zeros, infinities, not a number, the
    // smallest float, values beyond the sine's reduction, negative bases.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Twelve values make 144 ordered pairs. Functions of one argument meet each value as first
    // argument twelve times over.
    const float specials[] = { 0.0f, -0.0f, inf, -inf, nan, std::numeric_limits<float>::denorm_min(), 1.0e6f, -3.0e7f,
                               1.0e30f, -0.5f, 10.0f, 3.1415927f };
    const auto sameOrBothNan = [] (float a, float b) { return sameBits (a, b) || (std::isnan (a) && std::isnan (b)); };

    auto cases = mathCases();
    // Added here and not in mathCases because it has no four or exact, which the rounding test
    // calls for every case. This test uses only one, eight and input.
    cases.push_back ({ "principal angle", [] (float x, float) { return model_math::principalAngle (x); }, nullptr,
                       principalAngleEight, nullptr, [] (std::mt19937& g) {
                           return std::make_pair (std::uniform_real_distribution<float> (-6.3f, 6.3f) (g), 0.0f);
                       } });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::mt19937 generator (11);
        int lanesDiffer = 0;
        std::array<float, 8> a, b;
        // Captures by reference, so each call checks whatever a and b hold at that moment and adds
        // to the same count.
        const auto compare = [&] {
            const auto eight = eightOf (c.eight, a, b);
            for (size_t i = 0; i < 8; ++i)
                lanesDiffer += sameOrBothNan (eight[i], c.one (a[i], b[i])) ? 0 : 1;
        };
        for (int draw = 0; draw < 25000; ++draw)
        {
            for (size_t i = 0; i < 8; ++i)
                std::tie (a[i], b[i]) = c.input (generator);
            compare();
        }
        // One special value in one lane among ordinary ones, then in all.
        for (const float first : specials)
            for (const float second : specials)
            {
                for (size_t i = 0; i < 8; ++i)
                    std::tie (a[i], b[i]) = c.input (generator);
                // Lane 3 alone is special, which shows whether falling back for one lane disturbs
                // the other seven. The group filled with the special pair then covers the case
                // where no lane is ordinary.
                a[3] = first, b[3] = second;
                compare();
                a.fill (first), b.fill (second);
                compare();
            }
        EXPECT_EQ (lanesDiffer, 0);
    }
}
