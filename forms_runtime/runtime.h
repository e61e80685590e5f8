#pragma once

#include <string>

// The services that the running program asks of the forms runtime as a whole:
// the event pump, the end of the program and raised errors. One runtime serves
// the process; the application installs it, tests install their own.
namespace forms {

struct ErrorKind {
    int number;
    const char* description;
};

namespace errors {
inline constexpr ErrorKind invalidProcedureCall{5, "Invalid procedure call or argument"};
inline constexpr ErrorKind overflow{6, "Overflow"};
inline constexpr ErrorKind subscriptOutOfRange{9, "Subscript out of range"};
inline constexpr ErrorKind divisionByZero{11, "Division by zero"};
inline constexpr ErrorKind invalidFloatingPointOperation{16, "Invalid floating-point operation"};
inline constexpr ErrorKind objectRequired{424, "Object required"};
inline constexpr ErrorKind invalidPicture{481, "Invalid picture"};
} // namespace errors

class Runtime {
public:
    virtual ~Runtime() = default;
    // Handles every pending event and repaint, then returns without waiting.
    virtual void doEvents() = 0;
    // Ends the program at once: nothing of the program runs after it.
    [[noreturn]] virtual void endProgram() = 0;
    // The default handling of an error that no handler traps.
    [[noreturn]] virtual void raiseError(const ErrorKind& kind, const std::string& detail) = 0;
};

// The process-wide runtime; installing one returns the one it replaces.
Runtime* installRuntime(Runtime* runtime);
Runtime& runtime();

void doEvents();
[[noreturn]] void endProgram();
[[noreturn]] void raiseError(const ErrorKind& kind, const std::string& detail);

// The standard default handling: say what failed on stderr, end with status 1.
[[noreturn]] void reportErrorAndExit(const ErrorKind& kind, const std::string& detail);

} // namespace forms
