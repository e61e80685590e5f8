#include "zivozada.h"

#include <QString>

namespace {

// The one-character text that a character code stands for.
QString chr(std::int16_t code)
{
    return QString(QChar(static_cast<char16_t>(code)));
}

} // namespace

void Zivozada::Picture1_KeyPress(std::int16_t& KeyAscii)
{
    if (KeyAscii == 27)
        endOfProgram();
    const QString text = chr(KeyAscii);
    if (text == u"-")
        n = -1;
    if (text == u"+" || text == u",")
        n = 3;
    if (text == u"/")
        n = -2;
    if (text == u"*" || text == u"." || text == u" ")
        n = 2;
}
