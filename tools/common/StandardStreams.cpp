/*
 * Notes once which of the first 1024 descriptors are open, then puts /dev/null on any of 0, 1 and
 * 2 that is closed; wasOpenAtStart answers from that record. descriptorNamedBy maps a path to a
 * descriptor by its spelling alone, without opening anything.
 */
#include "StandardStreams.h"

#include <algorithm>
#include <bitset>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace spinbrake::tools
{
    namespace
    {
        // Descriptors at or above this are not recorded, so they are checked live instead.
        constexpr int descriptorsNoted = 1024;

        struct StartState
        {
            bool noted = false;
            std::bitset<descriptorsNoted> open;
        };

        StartState startState;

        bool isOpen (int descriptor)
        {
            // Only EBADF means closed; any other failure of F_GETFD counts as open.
            return ::fcntl (descriptor, F_GETFD) != -1 || errno != EBADF;
        }
    }

    void guardStandardStreams()
    {
        // This is noted before /dev/null is opened below, so the record shows what the program was
        // started with.
        for (int fd = 0; fd < descriptorsNoted; ++fd)
            startState.open[(size_t) fd] = isOpen (fd);

        startState.noted = true;

        // In order: with the lower ones open, open() returns the closed one's number.
        for (int fd = 0; fd <= 2; ++fd)
        {
            if (startState.open[(size_t) fd])
                continue;

            const auto opened = ::open ("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);

            // If open landed on another number, dup2 moves it onto fd; if open failed, fd stays
            // closed.
            if (opened >= 0 && opened != fd)
            {
                ::dup2 (opened, fd);
                ::close (opened);
            }
        }
    }

    bool wasOpenAtStart (int descriptor)
    {
        if (descriptor < 0)
            return false;

        // Before guardStandardStreams has run, or beyond the record, the answer is whether the
        // descriptor is open now.
        if (! startState.noted || descriptor >= descriptorsNoted)
            return isOpen (descriptor);

        return startState.open[(size_t) descriptor];
    }

    int descriptorNamedBy (const std::string& path, int dash)
    {
        if (path == "-")
            return dash;

        // clang-format off
        if (path == "/dev/stdin")   return STDIN_FILENO;
        if (path == "/dev/stdout")  return STDOUT_FILENO;
        if (path == "/dev/stderr")  return STDERR_FILENO;
        // clang-format on

        for (const std::string prefix : { "/dev/fd/", "/proc/self/fd/" })
        {
            const auto number = path.substr (std::min (prefix.size(), path.size()));

            // At most five digits keeps stoi in range: "/dev/fd/3" gives 3, while "/dev/fd/" and
            // "/dev/fd/3a" give -1.
            if (path.rfind (prefix, 0) == 0 && ! number.empty() && number.size() < 6
                && number.find_first_not_of ("0123456789") == std::string::npos)
                return std::stoi (number);
        }

        return -1;
    }
}
