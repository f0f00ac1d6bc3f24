#pragma once

#include "RenderTestSupport.h"

#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace render_testing
{
    /** How the renderer ended and what it printed. */
    struct ChildOutcome
    {
        bool exited = false;   // ended by exit(), with exitCode
        int exitCode = -1;
        int signal = 0;   // ended by this signal instead
        bool timedOut = false;
        juce::String out, err;
        juce::MemoryBlock outBytes;     // stdout as it was written, for audio
        juce::String terminal;          // what a terminal showed (stdout and stderr together)
        long peakMemoryKilobytes = 0;   // of the running program, sampled while waiting

        juce::StringArray errLines() const
        {
            juce::StringArray lines;
            lines.addLines (err.trimEnd());
            return lines;
        }
    };

    struct ChildSettings
    {
        juce::File workingDirectory;                   // default: the test's own
        rlim_t fileSizeLimit = 0;                      // bytes any one file may grow to; 0 = no limit
        bool dropPrivileges = false;                   // run as "nobody" when started as root
        bool onTerminal = false;                       // stdin, stdout and stderr on a pseudo-terminal
        juce::String program;                          // default: spinbrake-render
        juce::File standardInput;                      // read as stdin; default /dev/null
        juce::File standardOutput;                     // written as stdout; default a file collected as `out`
        std::optional<juce::MemoryBlock> pipedInput;   // sent to stdin through a pipe instead
        bool pipedOutput = false;                      // stdout into a pipe (collected) instead of a file
        bool stalledOutput = false;                    // stdout into a pipe that nobody reads
        bool brokenOutput = false;                     // stdout into a pipe whose reader has gone
        std::vector<int> closedDescriptors;            // standard streams the program starts without
        std::vector<int> ignoredSignals;               // ignored when the program starts, as nohup does
    };

    /** The spinbrake-render program (or another tool) as a child process, with stdout
        and stderr captured to files or a pipe (so they are not terminals) and stdin from
        /dev/null, a file or a pipe. Started with fork/exec rather than juce::ChildProcess,
        which merges the two streams and does not give the process id needed to send a
        signal. */
    class RendererProcess
    {
    public:
        explicit RendererProcess (const juce::StringArray& arguments, const ChildSettings& settings = {})
            : RendererProcess (utf8Of (arguments), settings) {}

        /** The arguments as the system's bytes, which need not be UTF-8. */
        explicit RendererProcess (const std::vector<std::string>& arguments, const ChildSettings& settings = {})
        {
            std::vector<std::string> strings { settings.program.isNotEmpty() ? settings.program.toStdString()
                                                                             : std::string (SPINBRAKE_RENDER_BINARY) };
            strings.insert (strings.end(), arguments.begin(), arguments.end());

            std::vector<char*> argv;

            for (auto& s : strings)
                argv.push_back (s.data());

            argv.push_back (nullptr);

            const auto workingDirectory = settings.workingDirectory.getFullPathName().toStdString();
            const auto outFd = ::open ((settings.standardOutput == juce::File() ? logs["out"] : settings.standardOutput).getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const auto errFd = ::open (logs["err"].getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const auto inputPath = settings.standardInput == juce::File() ? juce::String ("/dev/null")
                                                                          : settings.standardInput.getFullPathName();
            const auto nullFd = ::open (inputPath.toRawUTF8(), O_RDONLY | O_CLOEXEC);
            int inPipe[2] = { -1, -1 }, outPipe[2] = { -1, -1 };

            if (settings.pipedInput)
            {
                ::signal (SIGPIPE, SIG_IGN);   // the child may stop reading early: the write fails instead
                ::pipe2 (inPipe, O_CLOEXEC);
            }

            if (settings.pipedOutput || settings.stalledOutput || settings.brokenOutput)
                ::pipe2 (outPipe, O_CLOEXEC);

            if (settings.brokenOutput)
            {
                ::close (outPipe[0]);   // the reader is gone before anything is written
                outPipe[0] = -1;
            }

            pid = settings.onTerminal ? ::forkpty (&terminalFd, nullptr, nullptr, nullptr) : ::fork();

            if (pid == 0)
            {
                // Only async-signal-safe calls between fork and exec.
                if (! settings.onTerminal)
                {
                    ::dup2 (inPipe[0] >= 0 ? inPipe[0] : nullFd, STDIN_FILENO);
                    ::dup2 (outPipe[1] >= 0 ? outPipe[1] : outFd, STDOUT_FILENO);
                    ::dup2 (errFd, STDERR_FILENO);
                }

                for (const auto fd : settings.closedDescriptors)
                    ::close (fd);

                for (const auto signalNumber : settings.ignoredSignals)
                    ::signal (signalNumber, SIG_IGN);

                if (! workingDirectory.empty() && ::chdir (workingDirectory.c_str()) != 0)
                    ::_exit (125);

                if (settings.fileSizeLimit > 0)
                {
                    // Let the write fail with EFBIG instead of the process being killed.
                    ::signal (SIGXFSZ, SIG_IGN);
                    const rlimit limit { settings.fileSizeLimit, settings.fileSizeLimit };
                    ::setrlimit (RLIMIT_FSIZE, &limit);
                }

                if (settings.dropPrivileges && ::getuid() == 0)
                    if (::setgroups (0, nullptr) != 0 || ::setgid (65534) != 0 || ::setuid (65534) != 0)
                        ::_exit (126);

                ::execv (argv[0], argv.data());
                ::_exit (127);
            }

            ::close (outFd);
            ::close (errFd);
            ::close (nullFd);

            if (settings.brokenOutput)
                ::close (outPipe[1]);

            if (inPipe[0] >= 0)
            {
                ::close (inPipe[0]);
                feeder = std::thread ([fd = inPipe[1], data = *settings.pipedInput] {
                    const auto* bytes = static_cast<const char*> (data.getData());

                    for (size_t done = 0; done < data.getSize();)
                    {
                        const auto written = ::write (fd, bytes + done, data.getSize() - done);

                        if (written <= 0)
                            break;

                        done += (size_t) written;
                    }

                    ::close (fd);
                });
            }

            if (outPipe[0] >= 0 && settings.stalledOutput)
            {
                ::close (outPipe[1]);
                stalledPipeFd = outPipe[0];
            }
            else if (outPipe[0] >= 0)
            {
                ::close (outPipe[1]);
                outputPipeFd = outPipe[0];
                ::fcntl (outputPipeFd, F_SETFL, ::fcntl (outputPipeFd, F_GETFL) | O_NONBLOCK);
            }

            if (terminalFd >= 0)
                ::fcntl (terminalFd, F_SETFL, ::fcntl (terminalFd, F_GETFL) | O_NONBLOCK);
        }

        ~RendererProcess()
        {
            if (pid > 0 && ! finished)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, nullptr, 0);
            }

            if (terminalFd >= 0)
                ::close (terminalFd);

            if (outputPipeFd >= 0)
                ::close (outputPipeFd);

            if (stalledPipeFd >= 0)
                ::close (stalledPipeFd);

            if (feeder.joinable())
                feeder.join();
        }

        /** Reads the terminal until `text` has appeared on it, for up to `timeoutSeconds`. */
        bool waitForTerminalText (const juce::String& text, double timeoutSeconds)
        {
            const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutSeconds * 1000.0;

            while (! terminal.contains (text))
            {
                if (juce::Time::getMillisecondCounterHiRes() > deadline)
                    return false;

                if (! drainTerminal())
                    juce::Thread::sleep (5);
            }

            return true;
        }

        bool started() const noexcept { return pid > 0; }

        /** Waits until the process has a file in `directory` open (unnamed files
            included), i.e. is writing its output there. */
        bool waitUntilWritingIn (const juce::File& directory, double timeoutSeconds = 20.0) const
        {
            const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutSeconds * 1000.0;
            const auto prefix = directory.getFullPathName() + "/";

            while (juce::Time::getMillisecondCounterHiRes() < deadline)
            {
                for (const auto& link : juce::File ("/proc/" + juce::String (pid) + "/fd")
                                            .findChildFiles (juce::File::findFiles | juce::File::findDirectories, false))
                {
                    char target[4096] = {};
                    const auto length = ::readlink (link.getFullPathName().toRawUTF8(), target, sizeof (target) - 1);

                    if (length > 0 && juce::String::fromUTF8 (target, (int) length).startsWith (prefix))
                        return true;
                }

                juce::Thread::sleep (5);
            }

            return false;
        }
        pid_t processId() const noexcept { return pid; }

        void sendSignal (int signalNumber)
        {
            if (pid > 0 && ! finished)
                ::kill (pid, signalNumber);
        }

        /** Waits for the process to end; kills it after `timeoutSeconds`. */
        ChildOutcome wait (double timeoutSeconds = 120.0)
        {
            ChildOutcome outcome;
            const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutSeconds * 1000.0;
            int status = 0;

            for (;;)
            {
                drainTerminal();
                while (drainOutputPipe()) {}
                // The high-water mark of the program's own memory, as last seen: the
                // system's resource usage would also count what the child shared with
                // this process between fork and exec.
                const auto hwm = juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString().fromFirstOccurrenceOf ("VmHWM:", false, false).trim().getLargeIntValue();
                outcome.peakMemoryKilobytes = juce::jmax (outcome.peakMemoryKilobytes, (long) hwm);

                const auto result = ::waitpid (pid, &status, WNOHANG);

                if (result == pid)
                    break;

                if (juce::Time::getMillisecondCounterHiRes() > deadline)
                {
                    ::kill (pid, SIGKILL);
                    ::waitpid (pid, &status, 0);
                    outcome.timedOut = true;
                    break;
                }

                juce::Thread::sleep (5);
            }

            finished = true;
            outcome.exited = WIFEXITED (status);
            outcome.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
            outcome.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
            if (feeder.joinable())
                feeder.join();

            while (drainOutputPipe()) {}

            if (outputPipeFd >= 0)
                outcome.outBytes = pipedOut;
            else
                logs["out"].loadFileAsData (outcome.outBytes);

            // Text for messages; audio on stdout is compared as bytes.
            const auto* text = static_cast<const char*> (outcome.outBytes.getData());
            const auto size = (int) outcome.outBytes.getSize();
            outcome.out = size == 0                                          ? juce::String()
                        : juce::CharPointer_UTF8::isValidString (text, size) ? juce::String::fromUTF8 (text, size)
                                                                             : juce::String ("(binary data)");
            outcome.err = logs["err"].loadFileAsString();

            while (drainTerminal()) {}
            outcome.terminal = terminal;
            return outcome;
        }

    private:
        static std::vector<std::string> utf8Of (const juce::StringArray& arguments)
        {
            std::vector<std::string> utf8;
            for (const auto& argument : arguments)
                utf8.push_back (argument.toStdString());
            return utf8;
        }

        /** Collects what the child has written to a stdout pipe; false if there was nothing. */
        bool drainOutputPipe()
        {
            if (outputPipeFd < 0)
                return false;

            char buffer[65536];
            const auto n = ::read (outputPipeFd, buffer, sizeof (buffer));

            if (n <= 0)
                return false;

            pipedOut.append (buffer, (size_t) n);
            return true;
        }

        /** Reads what is waiting on the terminal; false if there was nothing. */
        bool drainTerminal()
        {
            if (terminalFd < 0)
                return false;

            char buffer[4096];
            const auto n = ::read (terminalFd, buffer, sizeof (buffer));

            if (n <= 0)
                return false;

            terminal += juce::String::fromUTF8 (buffer, (int) n);
            return true;
        }

        TempDirectory logs;
        pid_t pid = -1;
        int terminalFd = -1;
        int outputPipeFd = -1;
        int stalledPipeFd = -1;
        juce::MemoryBlock pipedOut;
        std::thread feeder;
        juce::String terminal;
        bool finished = false;
    };

    inline ChildOutcome runRenderer (const juce::StringArray& arguments, const ChildSettings& settings = {})
    {
        RendererProcess process (arguments, settings);
        return process.wait();
    }
}
