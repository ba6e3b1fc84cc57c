#include "output/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "core/fail.h"

namespace {
Standard_Output_Relay outputRelay = nullptr;
}

void Relay_Standard_Output(Standard_Output_Relay relay) { outputRelay = relay; }

// A failed write leaves the stream bad and the system's error number in
// errno; the checks come right after the writes, before anything else
// could change it.
void Check_Standard_Output()
{
    const int earlier = errno;
    if (outputRelay != nullptr) {
        std::cout.flush();
        const int relayed = outputRelay();
        errno = earlier;
        if (relayed != 0)
            Fail(std::string("Error writing standard output: ") + std::strerror(relayed));
        return;
    }
    errno = 0;
    const bool flushed = std::cout.good() && std::cout.flush().good() && std::fflush(stdout) == 0;
    if (flushed && std::ferror(stdout) == 0) {
        errno = earlier;
        return;
    }
    const int error = errno != 0 ? errno : earlier;
    Fail(std::string("Error writing standard output: ") + std::strerror(error != 0 ? error : EIO));
}
