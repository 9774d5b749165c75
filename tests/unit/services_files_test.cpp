// Whole-file helpers: dirname rules, folder creation, and that a write either fully replaces the
// target or leaves it as it was, with no temp file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/services/files.h"
#include "services_temp_dir.h"

namespace sk::services {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::TempDir;
using testing::writeText;

// Exercises the file helpers on real files and checks the outcome on disk as well as through the
// return values. Writing and folder creation answer with a string: empty means success, and
// otherwise it has to contain the path that was asked for. Reads answer with a result that tests
// false on failure, so an empty file stays distinguishable from an unreadable one. Tests that
// touch the disk each build their own TempDir, which lets them count its entries to prove that no
// temp file was left.
std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// Counts one level only, without "." and "..". Names with a leading dot do count, so a forgotten
// temp file such as ".x.tmp-1-0" raises the number.
std::size_t entryCount(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(Files, DirectoryName) {
    // Trailing slashes go first, then the last name, then the slashes before it: "/a//b//" becomes
    // "/a//b", then "/a//", then "/a". A name without a slash lies in ".", and the root is its own
    // parent.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/c", "/a/b"}, {"/a/b/", "/a"}, {"a/b", "a"}, {"file", "."}, {"", "."},
        {"/", "/"},         {"//", "/"},     {"/a", "/"},  {"a//b", "a"}, {"/a//b//", "/a"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(files::directoryName(in), out) << "'" << in << "'";
}

TEST(Files, ExistenceAndCreatingFolders) {
    TempDir dir;
    const std::string nested = (dir / "x/y/z").string();
    EXPECT_EQ(files::createDirectories(nested), "");
    EXPECT_EQ(files::createDirectories(nested), "");  // already there is fine
    EXPECT_TRUE(files::directoryExists(nested));
    EXPECT_FALSE(files::fileExists(nested));

    writeText(dir / "f", "1");
    const std::string file = (dir / "f").string();
    EXPECT_TRUE(files::fileExists(file));
    EXPECT_FALSE(files::directoryExists(file));
    EXPECT_FALSE(files::fileExists((dir / "missing").string()));

    // A plain file stands at the path itself in the first case and in the place of its parent in
    // the second. The message must quote the path as requested, not just the component that
    // blocked it.
    for (const std::string& bad : {file, file + "/sub"}) {
        const std::string error = files::createDirectories(bad);
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
    EXPECT_NE(files::createDirectories(""), "");
}

TEST(Files, WriteReplacesTheWholeFileAndKeepsItsPermissions) {
    TempDir dir;
    const std::string target = (dir / "data.bin").string();
    // The first version is longer than the second, so overwriting in place without truncating
    // would leave a visible tail.
    ASSERT_EQ(files::writeAllBytes(target, bytesOf("a much longer first version")), "");
    ::chmod(target.c_str(), 0640);
    // The mode was changed after the first write, so this write has to carry 0640 over from the
    // existing target; a replacement file with default permissions would fail the check below.
    ASSERT_EQ(files::writeAllBytes(target, bytesOf("short")), "");

    EXPECT_EQ(files::readAllBytes(target), bytesOf("short"));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entryCount(dir.path()), 1u);  // no temp file left

    ASSERT_EQ(files::writeAllBytes(target, {}), "");
    EXPECT_EQ(files::readAllBytes(target), std::vector<std::uint8_t>{});  // empty, not a failure
}

TEST(Files, FailedWriteLeavesNoTraceAndNamesThePath) {
    TempDir dir;
    writeText(dir / "plain", "keep");
    fs::create_directories(dir / "folder");
    // In order: a parent that is a plain file, a target that is a folder, a parent that does not
    // exist, and a folder spelled with a trailing slash.
    const std::string cases[] = {(dir / "plain/child").string(), (dir / "folder").string(),
                                 (dir / "missing/child").string(), (dir / "folder/").string()};
    for (const auto& path : cases) {
        const std::string error = files::writeAllBytes(path, bytesOf("new"));
        EXPECT_NE(error.find(path), std::string::npos) << path << ": " << error;
    }
    EXPECT_EQ(readText(dir / "plain"), "keep");
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    // Only "plain" and "folder" may remain. The inside of "folder" is checked separately because
    // the count does not descend.
    EXPECT_EQ(entryCount(dir.path()), 2u);
}

// A write cut short half way (here by a file size limit) must not touch the existing target.
TEST(Files, WriteCutShortKeepsTheOldContent) {
    TempDir dir;
    const std::string target = (dir / "data.bin").string();
    ASSERT_EQ(files::writeAllBytes(target, bytesOf("old")), "");

    // The limit applies to the whole process, so the old value is kept and put back for the tests
    // that run after this one.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Only the soft limit is lowered. An unprivileged process could not raise a lowered hard limit
    // again.
    small.rlim_cur = 4096;
    // Crossing the limit raises SIGXFSZ, which by default ends the process. Ignored, it turns into
    // an ordinary write error, so this has to be in place before the limit drops.
    const auto previous = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // 65536 bytes against a limit of 4096: the data cannot fit, yet the file can be created and
    // its beginning written.
    const std::string error = files::writeAllBytes(target, std::vector<std::uint8_t>(64 * 1024, 0xab));
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);

    EXPECT_NE(error.find(target), std::string::npos) << error;
    EXPECT_EQ(files::readAllBytes(target), bytesOf("old"));
    EXPECT_EQ(entryCount(dir.path()), 1u);
}

TEST(Files, ReadFailsForMissingFilesAndFolders) {
    TempDir dir;
    EXPECT_FALSE(files::readAllBytes((dir / "missing").string()));
    // A folder can often be opened for reading and fails only at the read itself, so this covers a
    // later failure than the missing file does.
    EXPECT_FALSE(files::readAllBytes(dir.path().string()));
    EXPECT_FALSE(files::readAllBytes(""));
}

// Temp files of writers that were killed are removed; those of running processes and other files
// that merely look alike are kept.
TEST(Files, StaleTempFilesOfKilledWritersAreRemoved) {
    TempDir dir;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    // Waiting also reaps the child. As a zombie its process id would still exist and could pass
    // for a running writer.
    ASSERT_EQ(waitpid(child, nullptr, 0), child);  // a process that is gone for sure
    // The parent of this test serves as the running writer, a live process other than the test
    // itself.
    const std::string gone = std::to_string(child), alive = std::to_string(getppid());
    // Each name misses one condition for removal: the writer is alive, it is no temp name at all,
    // the leading dot is missing, the number after the last dash is missing, and "12a" is not a
    // process id.
    const std::vector<std::string> kept = {".taskcards.dat.tmp-" + alive + "-0", "taskcards.dat",
                                           "notes.tmp-" + gone + "-1", ".x.tmp-" + gone + "-", ".x.tmp-12a-3"};
    for (const auto& name : kept) writeText(dir / name, "keep");
    // One leftover has content and one is empty, with different base names and counters; both must
    // go.
    writeText(dir / (".taskcards.dat.tmp-" + gone + "-0"), std::string(1000, 'x'));
    writeText(dir / (".taskcards.xml.tmp-" + gone + "-17"), "");

    auto removed = files::removeStaleTemps(dir.path().string());
    // Directory order is unspecified, so the result is sorted before it is compared.
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{(dir / (".taskcards.dat.tmp-" + gone + "-0")).string(),
                                                 (dir / (".taskcards.xml.tmp-" + gone + "-17")).string()}));
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_TRUE(files::removeStaleTemps((dir / "no such folder").string()).empty());
}

// A file written in pieces replaces its target only on commit; dropped, it leaves nothing.
TEST(Files, PendingFileAppearsOnlyWhenCommitted) {
    TempDir dir;
    const std::string target = (dir / "t.dat").string();
    writeText(target, "old");
    {
        // This one goes out of scope without commit, and its destructor has to clean up.
        files::PendingFile f(target);
        ASSERT_EQ(f.error(), "");
        EXPECT_TRUE(f.write(bytesOf("new ")));
        EXPECT_TRUE(f.write(bytesOf("content")));
        EXPECT_EQ(readText(target), "old");
    }
    EXPECT_EQ(readText(target), "old");
    EXPECT_EQ(entryCount(dir.path()), 1u);
    files::PendingFile f(target);
    // The chain stops at the first failure, so commit is reached only after both writes and the
    // sync succeeded.
    EXPECT_TRUE(f.write(bytesOf("new ")) && f.write(bytesOf("content")) && f.sync() && f.commit());
    // The object is still alive here, so the new content must come from commit and not from
    // destruction.
    EXPECT_EQ(readText(target), "new content");
    EXPECT_EQ(entryCount(dir.path()), 1u);
}

}  // namespace
}  // namespace sk::services

namespace sk::services {
namespace {

// Links planted at the temp names a writer would pick are never written through, and do not stop
// the write: the names are not predictable and each is created exclusively.
TEST(Files, PlantedTempLinksAreNeitherFollowedNorInTheWay) {
    testing::TempDir dir;
    testing::writeText(dir / "victim", "precious");
    const std::string pid = std::to_string(::getpid());
    // Occupies counters 0 to 199 under this process's own id, the names a writer that simply
    // counted up would try. Opening one without exclusive creation would write through the link
    // into "victim".
    for (int n = 0; n < 200; ++n)
        std::filesystem::create_symlink(dir / "victim", dir / (".target.tmp-" + pid + "-" + std::to_string(n)));
    const std::string text = "new content";
    EXPECT_EQ(files::writeAllBytes((dir / "target").string(), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}), "");
    EXPECT_EQ(testing::readText(dir / "target"), text);
    EXPECT_EQ(testing::readText(dir / "victim"), "precious");
}

// Outside files are read only when regular and within the limit, and a FIFO never blocks.
TEST(Files, ReadRegularFileRefusesWhatIsNotAPlainFile) {
    testing::TempDir dir;
    testing::writeText(dir / "ten", "0123456789");
    // Nobody opens the writing end, so a plain blocking open for reading would hang the test here.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // This device never reports an end, so reading until end of file would not finish.
    std::filesystem::create_symlink("/dev/zero", dir / "zero");
    // The relative target is resolved from the link's own folder. Links as such are accepted; what
    // counts is the kind of file they lead to.
    std::filesystem::create_symlink("ten", dir / "link");
    const struct {
        std::string name;
        // The limit is inclusive: ten bytes pass with a limit of 10 and are refused with 9.
        std::size_t limit;
        const char* says;  // nullptr: read
    } cases[] = {
        {"ten", 10, nullptr},
        {"link", 10, nullptr},
        {"ten", 9, "is 10 bytes, more than the 9 accepted"},
        {"fifo", 100, "is a pipe (FIFO), not a regular file"},
        {"zero", 100, "is a device, not a regular file"},
        {".", 100, "is a folder, not a regular file"},
        {"missing", 100, "cannot open"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto bytes = files::readRegularFile((dir / c.name).string(), c.limit, error);
        if (c.says == nullptr) {
            ASSERT_TRUE(bytes) << c.name << ": " << error;
            EXPECT_EQ(bytes->size(), 10u);
            continue;
        }
        EXPECT_FALSE(bytes) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        // The message names the path as given, so for "zero" it shows the link.
        EXPECT_NE(error.find((dir / c.name).string()), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace sk::services
