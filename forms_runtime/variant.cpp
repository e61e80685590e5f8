/*
 * Implements Variant's arithmetic. Integer results widen from 16 to 32 bits when they outgrow 16
 * bits or when either operand is already 32-bit. Results become floats when either side is a
 * float. Failures raise the runtime's overflow or division-by-zero error, which does not return.
 */
#include "variant.h"

#include "runtime.h"

#include <cmath>
#include <string>

namespace forms {

namespace {

bool isWide(const Variant& v) { return v.kind() == Variant::Kind::Long; }
bool isSingle(const Variant& v) { return v.kind() == Variant::Kind::Single; }

} // namespace

// Example: 30000 + 30000 gives 60000, which is outside 16 bits, so it comes back as a Long; 1 + 1
// stays an Integer.
Variant Variant::ofInteger(std::int64_t value, bool wide)
{
    // A 16-bit result that does not fit widens to 32 bits, as the language does.
    if (!wide && value >= INT16_MIN && value <= INT16_MAX) {
        Variant v;
        v.kind_ = Kind::Integer;
        v.integer_ = static_cast<std::int32_t>(value);
        return v;
    }
    if (value < INT32_MIN || value > INT32_MAX)
        raiseError(errors::overflow, std::to_string(value) + " does not fit in 32 bits");
    Variant v;
    v.kind_ = Kind::Long;
    v.integer_ = static_cast<std::int32_t>(value);
    return v;
}

std::int32_t Variant::toLong() const
{
    if (kind_ != Kind::Single)
        return kind_ == Kind::Empty ? 0 : integer_;
    // nearbyint in the default rounding mode rounds half to even: 2.5 gives 2 and 3.5 gives 4.
    const double rounded = std::nearbyint(static_cast<double>(single_));
    // Written negated so that a NaN, which fails both comparisons, also raises overflow.
    if (!(rounded >= INT32_MIN && rounded <= INT32_MAX))
        raiseError(errors::overflow, std::to_string(single_) + " does not fit in 32 bits");
    return static_cast<std::int32_t>(rounded);
}

Variant operator+(const Variant& a, const Variant& b)
{
    if (isSingle(a) || isSingle(b))
        return Variant(static_cast<float>(a.toDouble() + b.toDouble()));
    // Summed in 64 bits, so two 32-bit values cannot overflow before ofInteger checks the range.
    return Variant::ofInteger(std::int64_t{a.toLong()} + b.toLong(), isWide(a) || isWide(b));
}

Variant operator-(const Variant& a, const Variant& b)
{
    if (isSingle(a) || isSingle(b))
        return Variant(static_cast<float>(a.toDouble() - b.toDouble()));
    return Variant::ofInteger(std::int64_t{a.toLong()} - b.toLong(), isWide(a) || isWide(b));
}

Variant operator%(const Variant& a, const Variant& b)
{
    const std::int64_t divisor = b.toLong();
    if (divisor == 0)
        raiseError(errors::divisionByZero, "remainder of a division by 0");
    const bool wide = isWide(a) || isWide(b) || isSingle(a) || isSingle(b);
    return Variant::ofInteger(std::int64_t{a.toLong()} % divisor, wide);
}

} // namespace forms
