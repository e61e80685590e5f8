/*
 * A double click on the picture area ends the program.
 */
#include "zivozada.h"

#include "runtime.h"

void Zivozada::Picture1_DblClick()
{
    endOfProgram();
}
