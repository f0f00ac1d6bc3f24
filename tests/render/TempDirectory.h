#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

#include <dirent.h>
#include <unistd.h>

namespace render_testing
{
    /** A fresh directory under the system's temporary folder, removed with its contents. */
    class TempDirectory
    {
    public:
        TempDirectory()
            // Named after this process and a random number: tests run in parallel, and a
            // name merely checked to be free could be taken by another test meanwhile.
            : directory (juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("spinbrake-render-test-" + juce::String ((int) getpid()) + "-"
                                            + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())))
        {
            directory.createDirectory();
        }

        ~TempDirectory()
        {
            directory.setReadOnly (false, true);
            directory.deleteRecursively();
        }

        juce::File operator[] (const juce::String& name) const { return directory.getChildFile (name); }
        const juce::File& get() const noexcept { return directory; }

        /** The names of everything in the directory, hidden files included, sorted. */
        juce::StringArray entries() const
        {
            juce::StringArray names;

            if (auto* dir = ::opendir (directory.getFullPathName().toRawUTF8()))
            {
                while (auto* entry = ::readdir (dir))
                    if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                        names.add (juce::String::fromUTF8 (entry->d_name));

                ::closedir (dir);
            }

            names.sort (false);
            return names;
        }

    private:
        juce::File directory;
    };
}
