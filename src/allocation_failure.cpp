// The program's global allocation functions: an allocation that fails ends the process at
// once with "memory allocation of {n} bytes failed" on stderr. There is nothing sensible to
// unwind to, and no exit event runs.
#include <csignal>
#include <cstdlib>
#include <new>
#include <string_view>

#include "platform/standard_error.hpp"

namespace {

[[noreturn]] void allocation_failed(std::size_t size) noexcept {
    // No allocation from here on: the message is assembled on the stack.
    char digits[24];
    int length = 0;
    do {
        digits[length++] = static_cast<char>('0' + size % 10);
        size /= 10;
    } while (size != 0);
    char line[96] = "memory allocation of ";
    int at = 21;
    while (length > 0) line[at++] = digits[--length];
    const char tail[] = " bytes failed\n";
    for (char c : tail) {
        if (c) line[at++] = c;
    }
    korvel::platform::write_to_stderr(std::string_view(line, static_cast<std::size_t>(at)));
    // The fail-fast path: the default SIGABRT action, not a handler of ours.
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    allocation_failed(size);
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
