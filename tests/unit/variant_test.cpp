// The dynamically typed numbers: widths, empties and the few operations used.
#include "scripted_runtime.h"

#include <gtest/gtest.h>

namespace {

using forms::Variant;
using Kind = Variant::Kind;

// The 16-bit range decides the kind: -32768 fits Integer, while 32768 becomes Long.
TEST(Variant, LiteralsTakeTheNarrowestIntegerKind)
{
    EXPECT_EQ(Variant(23).kind(), Kind::Integer);
    EXPECT_EQ(Variant(-32768).kind(), Kind::Integer);
    EXPECT_EQ(Variant(32768).kind(), Kind::Long);
    EXPECT_EQ(Variant(1000000).kind(), Kind::Long);
    EXPECT_EQ(Variant(0.5f).kind(), Kind::Single);
    EXPECT_EQ(Variant().kind(), Kind::Empty);
}

// Empty acts as zero, so -1.0 >= empty is false and empty plus Integer 23 stays Integer 23.
TEST(Variant, EmptyReadsAsZeroInSumsAndComparisons)
{
    const Variant nothing;
    EXPECT_TRUE(nothing == 0);
    EXPECT_FALSE(nothing != 0);
    EXPECT_TRUE(1.0f >= nothing);
    EXPECT_FALSE(-1.0f >= nothing);
    const Variant sum = nothing + Variant(1);
    EXPECT_TRUE(sum.kind() == Kind::Integer && sum == 1);
    const Variant remainder = (nothing + Variant(23)) % Variant(24);
    EXPECT_TRUE(remainder.kind() == Kind::Integer && remainder == 23);
}

// 32767 + 1 leaves 16 bits and widens to Long. A Long result stays Long even when it would fit,
// and adding a Single gives a Single.
TEST(Variant, ArithmeticWidensOnlyWhenItMust)
{
    EXPECT_EQ((Variant(32767) + Variant(1)).kind(), Kind::Long);
    EXPECT_TRUE(Variant(32767) + Variant(1) == 32768);
    EXPECT_EQ((Variant(1000000) - Variant(1)).kind(), Kind::Long);
    EXPECT_EQ((Variant(5) - Variant(1)).kind(), Kind::Integer);
    EXPECT_EQ((Variant(1000000) % Variant(24)).kind(), Kind::Long);
    EXPECT_EQ((Variant(1.5f) + Variant(1)).kind(), Kind::Single);
}

// -5 % 24 is -5, not 19, and an empty divisor reads as zero and raises.
TEST(Variant, RemainderKeepsTheDividendsSignAndRaisesOnZero)
{
    EXPECT_TRUE(Variant(47) % Variant(24) == 23);
    EXPECT_TRUE(Variant(-5) % Variant(24) == -5);
    EXPECT_THROW(Variant(5) % Variant(), ErrorRaised);
}

// Halves round to even (2.5 to 2, 3.5 to 4), and 3e9 is beyond the 32-bit range.
TEST(Variant, ToLongRoundsHalfToEvenAndRaisesOutOfRange)
{
    EXPECT_EQ(Variant(2.5f).toLong(), 2);
    EXPECT_EQ(Variant(3.5f).toLong(), 4);
    EXPECT_EQ(Variant(-0.6f).toLong(), -1);
    EXPECT_EQ(Variant().toLong(), 0);
    EXPECT_THROW(Variant(3e9f).toLong(), ErrorRaised);
}

// identical compares kind as well as value, so Integer 1 differs from Single 1.0.
TEST(Variant, ACopyKeepsWidthAndEmptiness)
{
    Variant target = 5;
    for (const Variant& source : {Variant(), Variant(7), Variant(1000000), Variant(2.25f)}) {
        target = source;
        EXPECT_TRUE(target.identical(source));
    }
    EXPECT_FALSE(Variant(1).identical(Variant(1.0f)));
}

} // namespace
