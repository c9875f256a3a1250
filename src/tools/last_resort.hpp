#pragma once

#include <exception>
#include <iostream>

namespace k42::tools {

// Exit code of a program ended by an error it did not expect.
inline constexpr int kInternalErrorExit = 1;

// Runs a program's main body. Nothing is expected to throw, but should an exception escape (memory exhausted,
// a fault of our own), it is reported on standard error and the program ends with kInternalErrorExit, instead
// of aborting without a word.
template <typename Body>
int RunWithLastResort(const char* program, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& error) {
        std::cerr << program << ": internal error: " << error.what() << std::endl;
    } catch (...) {
        std::cerr << program << ": internal error" << std::endl;
    }
    return kInternalErrorExit;
}

}  // namespace k42::tools
