#include "zivozada.h"

void Zivozada::Picture1_Click()
{
    if (nm == 0) { // entering scrub mode: keep the motion state to put back
        n1 = n;
        mm1 = mm;
        m1 = m;
    }
    nm = (nm + 1) % 2;
    if (nm == 0) { // leaving it
        n = n1;
        mm = mm1;
        m = m1;
    }
}
