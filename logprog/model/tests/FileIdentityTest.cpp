// Which file a session's name stands for: what is done to the file or the name that leaves it
// naming the file read (no question at a save) and what puts another file or none there.
#include "logprog/model/FileIdentity.h"

#include "platform/os/testsupport/Ext4Folder.h"
#include "platform/os/testsupport/FuseFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qyr::logmodel {
namespace {

namespace fs = std::filesystem;

class FileIdentity : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("logmodel_identity_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        path = (folder / "run.stf").string();
    }
    void TearDown() override
    {
        ForgetSessionFiles(Session);
        fs::remove_all(folder);
    }
    static void Write(const std::string& file, const std::string& bytes)
    {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    }
    // The run written afresh and "opened" as Session.
    void Open()
    {
        Write(path, "the run");
        OpenedFileIdentity(path).Opened(Session);
    }

    static constexpr SessionHandle Session = 4711;
    fs::path folder;
    std::string path;
};

TEST_F(FileIdentity, WhatNameNames_AnotherFileOrNoneOnlyWhenTheNameWasTaken)
{
    const struct
    {
        const char* what;
        std::function<void(const std::string&, const fs::path&)> change;
        NamedFile named;
    } cases[] = {
        {"nothing done", [](const std::string&, const fs::path&) {}, NamedFile::Same},
        {"its mode changed",
         [](const std::string& file, const fs::path&) { ::chmod(file.c_str(), 0600); },
         NamedFile::Same},
        {"touched",
         [](const std::string& file, const fs::path&) {
             ::utimensat(AT_FDCWD, file.c_str(), nullptr, 0);
         },
         NamedFile::Same},
        {"a hard link made",
         [](const std::string& file, const fs::path& folder) {
             fs::create_hard_link(file, folder / "link.stf");
         },
         NamedFile::Same},
        {"renamed away and back",
         [](const std::string& file, const fs::path& folder) {
             fs::rename(file, folder / "away.stf");
             fs::rename(folder / "away.stf", file);
         },
         NamedFile::Same},
        // Written into in place: still the file read (whether it still holds what was read is
        // the library's check of the file it holds open).
        {"copied over in place",
         [](const std::string& file, const fs::path&) {
             std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out) << "THE RUN";
         },
         NamedFile::Same},
        {"another run renamed over it",
         [](const std::string& file, const fs::path& folder) {
             Write((folder / "other.stf").string(), "another run");
             fs::rename(folder / "other.stf", file);
         },
         NamedFile::Other},
        // The same bytes in a new file: not the file read (kept, so its number is not reused).
        {"moved away and written again",
         [](const std::string& file, const fs::path& folder) {
             fs::rename(file, folder / "kept.stf");
             Write(file, "the run");
         },
         NamedFile::Other},
        // Where the temp folder is passed through FUSE (bindfs), the new file gets the number
        // of the one deleted although that one is held.
        {"deleted and another run written",
         [](const std::string& file, const fs::path&) {
             fs::remove(file);
             Write(file, "another run");
         },
         NamedFile::Other},
        {"moved away",
         [](const std::string& file, const fs::path& folder) {
             fs::rename(file, folder / "moved.stf");
         },
         NamedFile::Gone},
        {"deleted", [](const std::string& file, const fs::path&) { fs::remove(file); },
         NamedFile::Gone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : fs::directory_iterator(folder))
            fs::remove(entry.path());
        Open();
        // A save's look before the change tells the same: the name still names what it did.
        const NameLook look(path);
        c.change(path, folder);
        EXPECT_EQ(WhatNameNames(Session, path), c.named);
        EXPECT_EQ(SaveOverQuestion(Session, path).empty(), c.named == NamedFile::Same);
        EXPECT_EQ(look.Still(), c.named == NamedFile::Same);
    }
}

// Saved under the name, the session stands for the file written: a second save does not ask.
TEST_F(FileIdentity, ASaveMakesTheNameStandForTheFileWritten)
{
    Open();
    Write((folder / "other.stf").string(), "another run");
    fs::rename(folder / "other.stf", path);
    ASSERT_EQ(WhatNameNames(Session, path), NamedFile::Other);
    Write(path + ".tmp", "the run");
    fs::rename(path + ".tmp", path);
    RememberSavedFile(Session, path);
    EXPECT_EQ(WhatNameNames(Session, path), NamedFile::Same);
    EXPECT_EQ(SaveOverQuestion(Session, path), "");

    // Saved under a new name: that name is known too, the old one is kept as it was.
    const std::string copy = (folder / "copy.stf").string();
    Write(copy, "the run");
    RememberSavedFile(Session, copy);
    EXPECT_EQ(WhatNameNames(Session, copy), NamedFile::Same);
    EXPECT_EQ(WhatNameNames(Session, path), NamedFile::Same);
}

// Where it cannot be known which file the session holds under a name, a save asks too.
TEST_F(FileIdentity, UnknownWhereTheSessionsFileUnderTheNameIsNotKnown)
{
    const std::string other = (folder / "other.stf").string();
    Write(path, "the run");
    Write(other, "another run");
    const struct
    {
        const char* what;
        std::function<void()> make;
        std::string name;
    } cases[] = {
        {"never opened nor saved", [] {}, path},
        {"opened under another name", [&] { OpenedFileIdentity(other).Opened(Session); }, path},
        {"closed", [&] { OpenedFileIdentity(path).Opened(Session), ForgetSessionFiles(Session); },
         path},
        // The name pointed at another file once the open was over.
        {"its name taken during the open",
         [&] {
             const OpenedFileIdentity identity(path);
             fs::rename(other, path);
             identity.Opened(Session);
         },
         path},
        {"a name that was no file at the open",
         [&] { OpenedFileIdentity((folder / "none.stf").string()).Opened(Session); },
         (folder / "none.stf").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ForgetSessionFiles(Session);
        c.make();
        EXPECT_EQ(WhatNameNames(Session, c.name), NamedFile::Unknown);
        EXPECT_EQ(SaveOverQuestion(Session, c.name),
                  c.name + ": it cannot be told whether this is still the file that was opened."
                           "\n\nSave over it all the same?");
    }
}

TEST_F(FileIdentity, SaveOverQuestion_SaysWhatTheNameNamesNow)
{
    Open();
    fs::rename(path, folder / "moved.stf");
    EXPECT_EQ(SaveOverQuestion(Session, path),
              path + " is no longer there: the file that was opened has been moved or deleted "
                     "since.\n\nSave as a new file of that name?");
    Write(path, "another run");
    EXPECT_EQ(SaveOverQuestion(Session, path),
              path + " is no longer the file that was opened: another file has taken its name "
                     "since.\n\nSave over that other file?");
}

// Nothing holds a file once it is saved, and ext4 gives a file made right after one was deleted
// that one's number: the file saved, deleted and written anew under its name is another file,
// asked about before a save writes over it. What leaves the saved file there is no question.
TEST(FileIdentitySaved, AFileWrittenAnewWhereTheSavedOneWasIsAnother)
{
    std::string why;
    const fs::path folder = testsupport::Ext4Folder("logmodel_saved", why);
    if (folder.empty())
        GTEST_SKIP() << why;
    const std::string path = (folder / "run.stf").string();
    constexpr SessionHandle Session = 4712;
    const auto write = [](const std::string& file, const char* bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    };
    const struct
    {
        const char* what;
        std::function<void()> change;
        NamedFile named;
    } cases[] = {
        {"nothing done", [] {}, NamedFile::Same},
        {"its mode changed", [&] { ::chmod(path.c_str(), 0600); }, NamedFile::Same},
        {"touched", [&] { ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0); }, NamedFile::Same},
        {"a hard link made", [&] { fs::create_hard_link(path, folder / "link.stf"); },
         NamedFile::Same},
        {"renamed away and back",
         [&] {
             fs::rename(path, folder / "away.stf");
             fs::rename(folder / "away.stf", path);
         },
         NamedFile::Same},
        {"deleted and written anew",
         [&] {
             fs::remove(path);
             write(path, "another run");
         },
         NamedFile::Other},
        {"deleted", [&] { fs::remove(path); }, NamedFile::Gone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : fs::directory_iterator(folder))
            fs::remove(entry.path());
        write(path, "the run");
        RememberSavedFile(Session, path);
        c.change();
        EXPECT_EQ(WhatNameNames(Session, path), c.named);
        const NameLook look(path);
        EXPECT_EQ(WhatNameNames(Session, look), c.named);
        EXPECT_EQ(SaveOverQuestion(Session, path, look).empty(), c.named == NamedFile::Same);
        ForgetSessionFiles(Session);
    }
    fs::remove_all(folder);
}

// Through FUSE (bindfs) a deleted file's number goes to the next file made even while the
// deleted one is held, and there is no birth time: the run deleted and another written under
// its name is still another file, for the record and for a save's look; what leaves the run
// there is no question.
TEST(FileIdentityThroughFuse, ARunDeletedAndAnotherWrittenIsAnother)
{
    testsupport::FuseFolder fuse("logmodel_identity_fuse");
    if (std::string why; !fuse.Mount(why))
        GTEST_SKIP() << why;
    const std::string path = (fuse.Path() / "run.stf").string();
    constexpr SessionHandle Session = 4713;
    const auto write = [](const std::string& file, const char* bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    };
    const struct
    {
        const char* what;
        std::function<void()> change;
        NamedFile named;
    } cases[] = {
        {"nothing done", [] {}, NamedFile::Same},
        {"its mode changed", [&] { ::chmod(path.c_str(), 0600); }, NamedFile::Same},
        {"touched", [&] { ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0); }, NamedFile::Same},
        {"deleted and another run written",
         [&] {
             fs::remove(path);
             write(path, "another run");
         },
         NamedFile::Other},
        {"deleted", [&] { fs::remove(path); }, NamedFile::Gone},
    };
    for (const bool saved : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (saved ? ", saved" : ", opened"));
            fs::remove(path);
            write(path, "the run");
            if (saved)
                RememberSavedFile(Session, path);
            else
                OpenedFileIdentity(path).Opened(Session);
            const NameLook before(path);
            c.change();
            EXPECT_EQ(WhatNameNames(Session, path), c.named);
            EXPECT_EQ(SaveOverQuestion(Session, path).empty(), c.named == NamedFile::Same);
            EXPECT_EQ(before.Still(), c.named == NamedFile::Same);
            ForgetSessionFiles(Session);
        }
    }
}

// A run in an overlay's lower layer (the /tmp of a plain container is one) is copied up at its
// first change: it keeps its device and number and takes the copy's birth time. What leaves the
// run at its name is still no question; what puts another file there or none is, in its own
// words. Mounting an overlay needs the right to mount.
TEST(FileIdentityOnOverlay, ARunCopiedUpIsStillTheRunAndAnotherFileIsAnother)
{
    const fs::path base =
        fs::temp_directory_path() / ("logmodel_identity_overlay_" + std::to_string(::getpid()));
    const fs::path merged = base / "merged";
    constexpr SessionHandle Session = 4714;
    const auto write = [](const fs::path& file, const char* bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    };
    // A fresh overlay over a lower layer that holds the run.
    const auto mountOverlay = [&](std::string& why) {
        ::umount2(merged.c_str(), MNT_DETACH);
        fs::remove_all(base);
        for (const char* part : {"lower", "upper", "work", "merged"})
            fs::create_directories(base / part);
        write(base / "lower" / "run.stf", "the run");
        const std::string options = "lowerdir=" + (base / "lower").string() +
                                    ",upperdir=" + (base / "upper").string() +
                                    ",workdir=" + (base / "work").string();
        if (::mount("overlay", merged.c_str(), "overlay", 0, options.c_str()) == 0)
            return true;
        why = std::string("an overlay cannot be mounted here: ") + std::strerror(errno);
        return false;
    };
    const std::string path = (merged / "run.stf").string();
    const struct
    {
        const char* what;
        std::function<void()> change;
        NamedFile named;
    } cases[] = {
        {"nothing done", [] {}, NamedFile::Same},
        {"its mode changed", [&] { ::chmod(path.c_str(), 0600); }, NamedFile::Same},
        {"touched", [&] { ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0); }, NamedFile::Same},
        {"a hard link made", [&] { fs::create_hard_link(path, merged / "link.stf"); },
         NamedFile::Same},
        {"renamed away and back",
         [&] {
             fs::rename(path, merged / "away.stf");
             fs::rename(merged / "away.stf", path);
         },
         NamedFile::Same},
        {"an attribute set", [&] { ::setxattr(path.c_str(), "user.tag", "1", 1, 0); },
         NamedFile::Same},
        {"another run renamed over it",
         [&] {
             write(merged / "other.stf", "another run");
             fs::rename(merged / "other.stf", path);
         },
         NamedFile::Other},
        {"touched, then another run renamed over it",
         [&] {
             ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
             write(merged / "other.stf", "another run");
             fs::rename(merged / "other.stf", path);
         },
         NamedFile::Other},
        {"moved away and written again",
         [&] {
             fs::rename(path, merged / "kept.stf");
             write(path, "the run");
         },
         NamedFile::Other},
        {"deleted and another run written",
         [&] {
             fs::remove(path);
             write(path, "another run");
         },
         NamedFile::Other},
        {"moved away", [&] { fs::rename(path, merged / "moved.stf"); }, NamedFile::Gone},
        {"deleted", [&] { fs::remove(path); }, NamedFile::Gone},
    };
    std::string why;
    for (const bool saved : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (saved ? ", saved" : ", opened"));
            if (!mountOverlay(why))
                break;
            if (saved)
                RememberSavedFile(Session, path);
            else
                OpenedFileIdentity(path).Opened(Session);
            const NameLook before(path);
            c.change();
            EXPECT_EQ(WhatNameNames(Session, path), c.named);
            EXPECT_EQ(before.Still(), c.named == NamedFile::Same);
            const std::string question = SaveOverQuestion(Session, path);
            switch (c.named) {
            case NamedFile::Same:
                EXPECT_EQ(question, "");
                break;
            case NamedFile::Other:
                EXPECT_NE(question.find("another file has taken its name"), std::string::npos)
                    << question;
                break;
            default:
                EXPECT_NE(question.find("has been moved or deleted"), std::string::npos)
                    << question;
            }
            ForgetSessionFiles(Session);
        }
    }
    ::umount2(merged.c_str(), MNT_DETACH);
    fs::remove_all(base);
    if (!why.empty())
        GTEST_SKIP() << why;
}

} // namespace
} // namespace qyr::logmodel
