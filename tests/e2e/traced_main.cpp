// The program with one line of state per event pump on stdout, for tests and
// benchmarks that need to see what the screen cannot show: the pace, the
// motion flags and how many passes run.
#include "application.h"
#include "runtime.h"
#include "zivozada.h"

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
// printed there is what that pass left on the screen.
class Tracer final : public forms::Runtime {
public:
    void attach(Zivozada* window) { window_ = window; inner_ = forms::installRuntime(this); }

    void doEvents() override
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const Zivozada& w = *window_;
        std::printf("pass %ld t=%ld.%09ld l=%s n=%s m=%s mm=%s nm=%s k=%s\n", ++passes_, static_cast<long>(now.tv_sec),
                    now.tv_nsec, text(w.l).c_str(), text(w.n).c_str(), text(w.m).c_str(), text(w.mm).c_str(),
                    text(w.nm).c_str(), text(w.k).c_str());
        if (passes_ == 1 && std::getenv("ZIVOZADA_HOLD_IN_FILL")) {
            // A test that needs the fill of the frame table still running when
            // its input arrives keeps the program in that fill's first pump.
            for (;;) {
                inner_->doEvents();
                usleep(1000);
            }
        }
        inner_->doEvents();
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
