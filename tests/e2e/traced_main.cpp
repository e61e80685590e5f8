// The program with one line of state per event pump on stdout, for tests and
// benchmarks that need to see what the screen cannot show: the pace, the
// motion flags and how many passes run.
#include "application.h"
#include "picture_box.h"
#include "runtime.h"
#include "zivozada.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <unistd.h>

namespace {

std::string text(const forms::Variant& v)
{
    switch (v.kind()) {
    case forms::Variant::Kind::Empty: return "-";
    case forms::Variant::Kind::Integer:
    case forms::Variant::Kind::Long: return std::to_string(v.toLong());
    case forms::Variant::Kind::Single: {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.9g", v.toDouble());
        return buffer;
    }
    }
    return "?";
}

// Wraps the application's runtime; the pump is where a pass ends, so the state
// printed there is what that pass left on the screen. With it go the state the
// pass found, as the pump before it left it, and the handlers that pump ran.
class Tracer final : public forms::Runtime {
public:
    void attach(Zivozada* window)
    {
        window_ = window;
        inner_ = forms::installRuntime(this);
        forms::PictureBox& area = window->pictureBox("Picture1");
        area.onClick = [this, handler = area.onClick] {
            ran_ += 'C';
            handler();
        };
        area.onKeyPress = [this, handler = area.onKeyPress](std::int16_t& code) {
            ran_ += 'K';
            handler(code);
        };
        area.onMouseMove = [this, handler = area.onMouseMove](std::int16_t& button, std::int16_t& shift, float& x,
                                                               float& y) {
            ran_ += 'M';
            handler(button, shift, x, y);
        };
    }

    void doEvents() override
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const Zivozada& w = *window_;
        std::printf("pass %ld t=%ld.%09ld l=%s n=%s m=%s mm=%s nm=%s k=%s n1=%s m1=%s mm1=%s l0=%s n0=%s m0=%s "
                    "mm0=%s ran=%s\n",
                    ++passes_, static_cast<long>(now.tv_sec), now.tv_nsec, text(w.l).c_str(), text(w.n).c_str(),
                    text(w.m).c_str(), text(w.mm).c_str(), text(w.nm).c_str(), text(w.k).c_str(), text(w.n1).c_str(),
                    text(w.m1).c_str(), text(w.mm1).c_str(), text(found_.l).c_str(), text(found_.n).c_str(),
                    text(found_.m).c_str(), text(found_.mm).c_str(), ran_.empty() ? "-" : ran_.c_str());
        ran_.clear();
        if (const char* hold = std::getenv("ZIVOZADA_HOLD_IN_FILL"); hold && passes_ == 1) {
            // A test that needs the fill of the frame table still running when
            // it looks or its input arrives keeps the program in that fill's
            // first pump while the file it names is there.
            while (access(hold, F_OK) == 0) {
                inner_->doEvents();
                usleep(1000);
            }
        }
        inner_->doEvents();
        found_ = {w.l, w.n, w.m, w.mm};
    }
    // The wrapped runtime never returns from these; abort() says so to the compiler.
    [[noreturn]] void endProgram() override
    {
        inner_->endProgram();
        std::abort();
    }
    [[noreturn]] void raiseError(const forms::ErrorKind& kind, const std::string& detail) override
    {
        inner_->raiseError(kind, detail);
        std::abort();
    }

private:
    Zivozada* window_ = nullptr;
    forms::Runtime* inner_ = nullptr;
    long passes_ = 0;
    struct {
        forms::Variant l, n, m, mm;
    } found_;
    std::string ran_; // one letter a handler: Click, KeyPress, MouseMove
};

Tracer tracer;

} // namespace

int main()
{
    // A line at a time, so that a reader following the file sees every pass.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return forms::Application::run([] {
        auto window = std::make_unique<Zivozada>();
        tracer.attach(window.get());
        return window;
    });
}
