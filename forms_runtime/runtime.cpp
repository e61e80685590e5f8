/*
 * Holds the one process-wide Runtime pointer and forwards the free functions to it; with none
 * installed, any call reports "object required" and exits.
 */
#include "runtime.h"

#include <cstdio>
#include <cstdlib>

namespace forms {

namespace {
// Set only through installRuntime, which returns the old value so a caller can put it back.
Runtime* current = nullptr;
}

Runtime* installRuntime(Runtime* runtime)
{
    Runtime* previous = current;
    current = runtime;
    return previous;
}

Runtime& runtime()
{
    if (current == nullptr)
        reportErrorAndExit(errors::objectRequired, "no forms runtime is running");
    return *current;
}

void doEvents()
{
    runtime().doEvents();
}

void endProgram()
{
    runtime().endProgram();
    std::abort(); // a runtime whose end returned is broken
}

void raiseError(const ErrorKind& kind, const std::string& detail)
{
    runtime().raiseError(kind, detail);
    std::abort();
}

void reportErrorAndExit(const ErrorKind& kind, const std::string& detail)
{
    std::fprintf(stderr, "Zivozada: run-time error %d: %s%s%s\n", kind.number, kind.description,
                 detail.empty() ? "" : ": ", detail.c_str());
    std::fflush(nullptr);
    // _Exit skips atexit handlers and destructors, which is why the streams are flushed just
    // above.
    std::_Exit(1);
}

} // namespace forms
