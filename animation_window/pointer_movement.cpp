#include "zivozada.h"

#include "runtime.h"

#include <cfenv>

void Zivozada::Picture1_MouseMove(std::int16_t&, std::int16_t&, float& X, float& Y)
{
    if (nm == 0) { // normal mode: the position sets the pace
        std::feclearexcept(FE_ALL_EXCEPT);
        // Exact in double (at most 52 significant bits), then rounded once.
        const double product = static_cast<double>(X) * 30.0 * static_cast<double>(Y);
        const volatile float pace = static_cast<float>(product);
        if (std::fetestexcept(FE_INVALID))
            forms::raiseError(forms::errors::invalidFloatingPointOperation, "pace from X * 30 * Y");
        if (std::fetestexcept(FE_DIVBYZERO))
            forms::raiseError(forms::errors::divisionByZero, "pace from X * 30 * Y");
        if (std::fetestexcept(FE_OVERFLOW))
            forms::raiseError(forms::errors::overflow, "pace from X * 30 * Y");
        k = static_cast<float>(pace);
    }
    if (nm != 0) { // scrub mode: each movement steps one frame
        k = 10000;
        if (Y >= yyy)
            n = 2;
        else
            n = -2;
        yyy = Y;
    }
}
