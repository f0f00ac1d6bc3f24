// How the tools replace a file, in this process. Also built into a program of its own
// with SPINBRAKE_PORTABLE_FILES, the path taken where the system has no unnamed files,
// so that path is compiled and run here too.

#include "FileReplacement.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#if defined(SPINBRAKE_PORTABLE_FILES)
// Each build gets its own suite name, so results from the portable build and the ordinary one are
// reported apart.
#define REPLACEMENT_SUITE PortableFileReplacement
#else
#define REPLACEMENT_SUITE FileReplacement
#endif

using namespace render_testing;
using spinbrake::tools::PendingFile;

namespace
{
    // The inode tells a file overwritten in place from one replaced by a rename, and the mode is
    // masked to the permission bits, dropping the file-type bits.
    struct Identity
    {
        ino_t inode = 0;
        mode_t mode = 0;
    };

    Identity identityOf (const juce::File& file)
    {
        // Uses stat rather than lstat, so a symbolic link reports the identity of its target.
        struct stat info {};
        ::stat (file.getFullPathName().toRawUTF8(), &info);
        return { info.st_ino, (mode_t) (info.st_mode & 07777) };
    }

    std::string pathOf (const juce::File& file)
    {
        return file.getFullPathName().toStdString();
    }

    /** Stages `text` as the new contents of `target`; nullptr with the reason on failure. */
    std::unique_ptr<PendingFile> stage (const juce::File& target, const juce::String& text, juce::String& error)
    {
        // A null file from create is returned as is, with error already set; a failed write
        // returns null, destroying the staged file.
        auto file = PendingFile::create (pathOf (target), error);

        if (file != nullptr && ! file->write (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), error))
            return nullptr;

        return file;
    }
}

TEST (REPLACEMENT_SUITE, ANewFileAppearsWholeWhenCommittedWithTheUsualPermissions)
{
    TempDirectory dir;
    juce::String error;
    auto file = stage (dir["new.txt"], "new contents", error);
    ASSERT_NE (file, nullptr) << error;

    EXPECT_FALSE (dir["new.txt"].exists()) << "nothing under its name before the commit";
    ASSERT_TRUE (file->commit (error)) << error;
    EXPECT_EQ (dir["new.txt"].loadFileAsString(), "new contents");
    EXPECT_EQ (dir.entries().joinIntoString (", "), "new.txt") << "nothing left beside it";

    // umask can only be read by setting it, so it is set to 0 and put back at once; with a mask of
    // 022 the expected mode is 0666 & ~022 = 0644.
    const auto mask = ::umask (0);
    ::umask (mask);
    EXPECT_EQ (identityOf (dir["new.txt"]).mode, (mode_t) (0666 & ~mask));
}

TEST (REPLACEMENT_SUITE, AFileOfItsOwnIsRenamedOverKeepingItsPermissions)
{
    TempDirectory dir;
    dir["out.txt"].replaceWithText ("old contents, longer than the new");
    ::chmod (dir["out.txt"].getFullPathName().toRawUTF8(), 0604);
    const auto before = identityOf (dir["out.txt"]);

    juce::String error;
    auto file = stage (dir["out.txt"], "new", error);
    ASSERT_NE (file, nullptr) << error;
    EXPECT_EQ (dir["out.txt"].loadFileAsString(), "old contents, longer than the new") << "untouched until the commit";
    ASSERT_TRUE (file->commit (error)) << error;

    EXPECT_EQ (dir["out.txt"].loadFileAsString(), "new");
    EXPECT_EQ (identityOf (dir["out.txt"]).mode, (mode_t) 0604);
    // A new inode shows the old file was replaced by renaming the staged one over it, and the mode
    // check above shows that 0604 was carried across.
    EXPECT_NE (identityOf (dir["out.txt"]).inode, before.inode) << "replaced in one step, by a rename";
    EXPECT_EQ (dir.entries().joinIntoString (", "), "out.txt");
}

TEST (REPLACEMENT_SUITE, AHardLinkedFileIsOverwrittenInPlaceSoThatItsLinksSeeTheNewContents)
{
    TempDirectory dir;
    dir["out.txt"].replaceWithText ("old contents, longer than the new");
    ::link (dir["out.txt"].getFullPathName().toRawUTF8(), dir["other-name.txt"].getFullPathName().toRawUTF8());
    const auto before = identityOf (dir["out.txt"]);

    juce::String error;
    auto file = stage (dir["out.txt"], "new", error);
    ASSERT_NE (file, nullptr) << error;
    ASSERT_TRUE (file->commit (error)) << error;

    EXPECT_EQ (dir["out.txt"].loadFileAsString(), "new") << "shortened to the new length";
    EXPECT_EQ (dir["other-name.txt"].loadFileAsString(), "new");
    // The inode is unchanged and both names read "new", so the shared file was rewritten and
    // truncated; a rename would have split the two names apart.
    EXPECT_EQ (identityOf (dir["out.txt"]).inode, before.inode);
    EXPECT_EQ (dir.entries().joinIntoString (", "), "other-name.txt, out.txt");
}

TEST (REPLACEMENT_SUITE, ALinkIsFollowedAndALoopOfLinksRefused)
{
    TempDirectory dir;
    dir["real.txt"].replaceWithText ("old");
    dir["real.txt"].createSymbolicLink (dir["link.txt"], true);
    ::symlink ("loop-b.txt", dir["loop-a.txt"].getFullPathName().toRawUTF8());
    ::symlink ("loop-a.txt", dir["loop-b.txt"].getFullPathName().toRawUTF8());

    juce::String error;
    auto file = stage (dir["link.txt"], "new", error);
    ASSERT_NE (file, nullptr) << error;
    ASSERT_TRUE (file->commit (error)) << error;
    // The link stays a link and its target gets the new contents, while the two-link loop is
    // refused at create with the system's message for it.
    EXPECT_TRUE (dir["link.txt"].isSymbolicLink());
    EXPECT_EQ (dir["real.txt"].loadFileAsString(), "new");

    EXPECT_EQ (PendingFile::create (pathOf (dir["loop-a.txt"]), error), nullptr);
    EXPECT_EQ (error, "too many levels of symbolic links");
    EXPECT_TRUE (dir["loop-a.txt"].isSymbolicLink());
}

TEST (REPLACEMENT_SUITE, WhatIsDroppedLeavesTheFolderAsItWas)
{
    TempDirectory dir;
    dir["out.txt"].replaceWithText ("old");
    ::link (dir["out.txt"].getFullPathName().toRawUTF8(), dir["linked.txt"].getFullPathName().toRawUTF8());

    for (const auto* name : { "new.txt", "out.txt", "linked.txt" })
    {
        juce::String error;
        auto file = stage (dir[name], "new", error);
        ASSERT_NE (file, nullptr) << name << ": " << error;
        // prepare runs without commit, then reset destroys the staged file. Whether the target is
        // new, a plain file or hard-linked, the folder listing and the old contents must be
        // unchanged.
        ASSERT_TRUE (file->prepare (error)) << name << ": " << error;
        file.reset();

        EXPECT_EQ (dir.entries().joinIntoString (", "), "linked.txt, out.txt") << name;
        EXPECT_EQ (dir["out.txt"].loadFileAsString(), "old") << name;
    }
}
