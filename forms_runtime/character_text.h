#pragma once

#include <QString>

#include <cstdint>

namespace forms {

// The one-character text that a character code stands for. Key events carry
// UTF-16 code units, so that is the code page.
inline QString chr(std::int16_t code)
{
    return QString(QChar(static_cast<char16_t>(code)));
}

} // namespace forms
