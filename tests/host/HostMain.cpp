#include "HostEnvironment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

/*  spinbrake-host-tests [--vst3 PATH/SPINbrake.vst3] [--lv2 PATH/SPINbrake.lv2]
                         [--clap PATH/SPINbrake.clap]
                         [--renderer PATH/spinbrake-reference-renderer] [gtest options]

    Loads the built plug-ins through the framework's own VST3 and LV2 hosting (and the
    CLAP, where this tree builds it, through a CLAP host of our own), as a host
    application would. The paths default to the ones this build produced, so the same
    program can also check an installed copy (~/.vst3, ~/.lv2, ~/.clap). */
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    auto& paths = host_environment::paths();
    paths.vst3 = SPINBRAKE_BUILT_VST3;
    paths.lv2 = SPINBRAKE_BUILT_LV2;
    paths.renderer = SPINBRAKE_REFERENCE_RENDERER;
#ifdef SPINBRAKE_BUILT_CLAP
    paths.clap = SPINBRAKE_BUILT_CLAP;
#endif

    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]), value (argv[i + 1]);

        if (option == "--vst3") paths.vst3 = value;
        else if (option == "--lv2") paths.lv2 = value;
        else if (option == "--clap") paths.clap = value;
        else if (option == "--renderer") paths.renderer = value;
        else
        {
            std::fprintf (stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }

    // The LV2 format also searches the user's own plug-in folders (~/.lv2), where an
    // installed copy of the plug-in would shadow the one under test: give the framework
    // an empty home of its own.
    const auto home = juce::File::createTempFile ("spinbrake-host-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    ::testing::AddGlobalTestEnvironment (new FrameworkEnvironment());
    const auto result = RUN_ALL_TESTS();
    home.deleteRecursively();
    return result;
}
