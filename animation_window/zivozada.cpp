/*
 * Builds the animation window, wires Picture1's events to its handlers and runs the endless play
 * loop. Activate loads the 24 frames and sets the starting pace, then each pass applies any
 * command left in n, moves the frame index l modulo v2, shows frames[l] and waits k counts before
 * pumping events, during which the handlers change n and k for later passes.
 */
#include "zivozada.h"

#include "runtime.h"

#include "zivozada_description.h"

#include <string>

Zivozada::Zivozada() : Zivozada(zivozadaDescription()) {}

Zivozada::Zivozada(const forms::FormDescription& description) : Form(description)
{
    forms::PictureBox& area = pictureBox("Picture1");
    area.onClick = [this] { Picture1_Click(); };
    area.onDblClick = [this] { Picture1_DblClick(); };
    area.onKeyPress = [this](std::int16_t& code) { Picture1_KeyPress(code); };
    area.onMouseMove = [this](std::int16_t& button, std::int16_t& shift, float& x, float& y) {
        Picture1_MouseMove(button, shift, x, y);
    };
}

void Zivozada::Activate()
{
    fillFrameTable();
    setPlaybackState();
    for (;;) {
        applyMotionCommand(); // update
        showFrame();          // show
        delay();              // pace, then pump
    }
}

void Zivozada::fillFrameTable()
{
    frames[0] = image("Image1").picture();
    pictureBox("Picture1").setPicture(frames[0]);
    // Frame 0 is shown before the first pump, so that pump puts it on screen and starts the
    // decoding helpers; each later picture() call waits for its decode or does it here.
    for (int i = 1; i <= 23; ++i) {
        frames[i] = image("Image" + std::to_string(i + 1)).picture();
        forms::doEvents();
    }
}

void Zivozada::setPlaybackState()
{
    n = 1;
    k = 1000000;
    // v1 is v2 - 1, so adding it modulo v2 steps one frame back without going negative: l = 0
    // gives (0 + 23) % 24 = 23.
    v1 = 23;
    v2 = 24;
}

void Zivozada::applyMotionCommand()
{
    if (n == -1) { // run backward
        l = (l + v1) % v2;
        mm = 0;
        m = 1;
        n = 1;
    }
    if (n == 3) { // run forward
        l = (l + 1) % v2;
        m = 0;
        mm = 1;
        n = 1;
    }
    // While running, m or mm is 1 and cancels the step: from l = 5 running forward, (5 + 23 + 0 +
    // 1) % 24 = 5.
    if (n == -2) { // stop, stepping back unless it was running after a command
        l = (((l + v1) + m) + mm) % v2;
        mm = 0;
        m = 0;
        n = 0;
    }
    if (n == 2) { // stop, stepping forward unless it was running after a command
        l = (((l + 1) - m) - mm) % v2;
        mm = 0;
        m = 0;
        n = 0;
    }
    if (n != 0 && m == 0) // forward running
        l = (l + n) % v2;
    if (m == 1) // backward running
        l = (l + v1) % v2;
}

void Zivozada::showFrame()
{
    forms::PictureBox& area = pictureBox("Picture1");
    const std::int32_t index = l.toLong();
    if (index < 0 || index > 23)
        forms::raiseError(forms::errors::subscriptOutOfRange, "frames(" + std::to_string(index) + ")");
    area.setPicture(frames[static_cast<std::size_t>(index)]);
}

void Zivozada::endOfProgram()
{
    forms::endProgram();
}
