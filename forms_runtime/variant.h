#pragma once

#include <compare>
#include <cstdint>

namespace forms {

// A dynamically typed number: empty until first stored, then a 16-bit integer,
// a 32-bit integer or a single-precision float. An empty value reads as 0.
// Integer literals take the narrowest integer kind that holds them, so
// `k = 1000000` stores a 32-bit integer and `n = 1` a 16-bit one.
class Variant {
public:
    enum class Kind : std::uint8_t { Empty, Integer, Long, Single };

    constexpr Variant() = default;
    constexpr Variant(int value) // NOLINT(google-explicit-constructor): literals read naturally
        : kind_(value >= INT16_MIN && value <= INT16_MAX ? Kind::Integer : Kind::Long), integer_(value)
    {
    }
    constexpr Variant(float value) : kind_(Kind::Single), single_(value) {} // NOLINT

    constexpr Kind kind() const { return kind_; }
    constexpr bool isEmpty() const { return kind_ == Kind::Empty; }

    // The value at its full precision; empty gives 0.
    constexpr double toDouble() const
    {
        switch (kind_) {
        case Kind::Empty: return 0.0;
        case Kind::Integer:
        case Kind::Long: return integer_;
        case Kind::Single: return single_;
        }
        return 0.0;
    }

    // The value as a 32-bit integer, a float rounded half to even; out of
    // range raises the runtime's overflow error.
    std::int32_t toLong() const;

    friend Variant operator+(const Variant& a, const Variant& b);
    friend Variant operator-(const Variant& a, const Variant& b);
    // Remainder with the sign of the dividend; floats are rounded to integers first.
    friend Variant operator%(const Variant& a, const Variant& b);

    friend constexpr bool operator==(const Variant& a, double b) { return a.toDouble() == b; }
    friend constexpr std::partial_ordering operator<=>(const Variant& a, double b)
    {
        return a.toDouble() <=> b;
    }

    // Same kind and same value: a copy keeps the width as well as the value.
    constexpr bool identical(const Variant& other) const
    {
        if (kind_ != other.kind_)
            return false;
        return kind_ == Kind::Single ? single_ == other.single_ : integer_ == other.integer_;
    }

private:
    static Variant ofInteger(std::int64_t value, bool wide);

    Kind kind_ = Kind::Empty;
    union {
        std::int32_t integer_ = 0;
        float single_;
    };
};

} // namespace forms
