/*
 * Turns keys on the picture area into motion commands in n, read by the next loop pass; Escape
 * ends the program.
 */
#include "zivozada.h"

#include "character_text.h"

void Zivozada::Picture1_KeyPress(std::int16_t& KeyAscii)
{
    if (KeyAscii == 27)
        endOfProgram();
    const QString text = forms::chr(KeyAscii);
    if (text == u"-")
        n = -1;
    if (text == u"+" || text == u",")
        n = 3;
    if (text == u"/")
        n = -2;
    if (text == u"*" || text == u"." || text == u" ")
        n = 2;
}
