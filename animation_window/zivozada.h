#pragma once

#include "form.h"
#include "variant.h"

#include <array>
#include <cstdint>

// The animation window: plays the 24 frames of the two mechanisms in a loop
// and turns keys, clicks and pointer movement into playback state.
class Zivozada : public forms::Form {
public:
    using Variant = forms::Variant;

    Zivozada();
    // From another description than the program's own, for fixtures that damage it.
    explicit Zivozada(const forms::FormDescription& description);

    // Playback variables, in their order of declaration; each starts empty.
    Variant k, l, m, mm, n, nn, m1, mm1, n1, st, ke, ke1, nm, nmm, yyy, hl, updo, v1, v2;

    // Fills the frame table, sets the playback state and plays for ever.
    void Activate() override;

    // The steps of Activate and of one loop pass.
    void fillFrameTable();
    void setPlaybackState();
    void applyMotionCommand();
    void showFrame();
    void delay();

    // Counts from 0 to `bound`, one fixed piece of work an iteration; returns
    // how many iterations ran.
    static std::int64_t countTo(const Variant& bound);

    const std::array<forms::PictureRef, 24>& frameTable() const { return frames; }

    // Handlers of Picture1.
    void Picture1_Click();
    void Picture1_DblClick();
    void Picture1_KeyPress(std::int16_t& KeyAscii);
    void Picture1_MouseMove(std::int16_t& Button, std::int16_t& Shift, float& X, float& Y);

private:
    [[noreturn]] void endOfProgram();

    std::array<forms::PictureRef, 24> frames;
};
