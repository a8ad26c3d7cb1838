#pragma once
#include <cstdint>
#include <string>

// The lines written to standard error (std::cerr), remembered as they pass on to the console, so
// that a command that failed can show its reason in the status bar too: the loaders, the mesher
// and the writers say why on standard error. Lines from every thread count. One object installs
// the tap for its lifetime (the main window holds it); without one nothing is remembered.
class ErrorLines {
public:
    ErrorLines();
    ~ErrorLines();
    ErrorLines(const ErrorLines&) = delete;
    ErrorLines& operator=(const ErrorLines&) = delete;

    // The number of complete lines written so far: a mark to ask what came after it.
    static std::uint64_t mark();
    // The first or the last complete line written since `mark`, of the last few dozen lines; empty
    // when there is none.
    static std::string firstSince(std::uint64_t mark);
    static std::string lastSince(std::uint64_t mark);

private:
    bool m_installed = false; // a second object while one is installed adds nothing
};
