// Settings store: persistence across reopen and across processes, pending changes, recovery from
// unusable files, and what a failed save leaves behind.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <set>
#include <thread>

#include "platform/core/log.h"
#include "platform/services/settings_store.h"
#include "services_temp_dir.h"

namespace sk::services {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::TempDir;
using testing::writeText;

// Drives the settings store against real SQLite files and judges it by what a later open reads
// back, what the log holds and which files lie in the folder. Values set on a store are visible in
// it at once but reach the file only through save, so tests end a store's scope and open the path
// again to see what was kept. Bad files and held locks are produced with SQLite directly, behind
// the store's back. Forked children report through their exit codes, since a failed expectation
// there would not reach the parent's results.
std::vector<std::string> errors(const sk::Log& log) {
    std::vector<std::string> out;
    for (const auto& line : log.lines())
        if (line.level == sk::LogLevel::Error) out.push_back(line.text);
    return out;
}

// Matches the marker anywhere in the file name, in this folder only, and returns the paths in no
// particular order.
std::vector<fs::path> asideFiles(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".corrupt-") != std::string::npos) out.push_back(e.path());
    return out;
}

// Runs one or more statements separated by semicolons. A failed ASSERT leaves only this function,
// so the calling test carries on after it.
void sqlExec(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

TEST(SettingsStore, ValuesSurviveReopenAndMissingKeysReadZero) {
    TempDir dir;
    const fs::path file = dir / "nested/deeper/settings.db";  // parents do not exist yet
    sk::Log log;
    {
        auto store = SettingsStore::open(file, log);
        ASSERT_TRUE(store->isPersistent());
        store->setInt("volume", 7);
        store->setInt("negative", -3);
        store->setInt("max", INT_MAX);
        store->setInt("min", INT_MIN);
        store->setInt("volume", 8);  // the last value wins
        // The explicit length of 7 keeps the zero byte and the three letters after it. Handled as
        // a C string, the key would shrink to "nul", which is why that shorter key is looked up
        // after the reopen.
        store->setInt(std::string("nul\0key", 7), 5);
        EXPECT_TRUE(store->save());
        // Six calls for five different keys: setting "volume" a second time counts as a write too.
        EXPECT_EQ(store->stats().writes, 6);
        EXPECT_EQ(store->stats().saves, 1);
    }
    auto store = SettingsStore::open(file, log);
    EXPECT_EQ(store->getInt("volume"), 8);
    EXPECT_EQ(store->getInt("negative"), -3);
    EXPECT_EQ(store->getInt("max"), INT_MAX);
    EXPECT_EQ(store->getInt("min"), INT_MIN);
    EXPECT_EQ(store->getInt(std::string("nul\0key", 7)), 5);
    EXPECT_FALSE(store->hasKey("nul"));
    EXPECT_FALSE(store->hasKey("missing"));
    EXPECT_EQ(store->getInt("missing"), 0);
    EXPECT_TRUE(errors(log).empty());
}

TEST(SettingsStore, AKeyReadsItsOwnStoresCurrentValueThroughChangesAndNewKeys) {
    TempDir dir;
    sk::Log log;
    // One Key object serves all the stores below and outlives the first of them, so whatever it
    // remembers from a lookup must not carry over to another store.
    static const SettingsStore::Key kVolume{"volume"};
    auto first = SettingsStore::open(dir / "first.db", log);
    EXPECT_EQ(first->getInt(kVolume), 0);  // missing
    first->setInt("other", 1);             // a new key, not this one
    EXPECT_EQ(first->getInt(kVolume), 0);
    // The key was looked up twice while absent. A remembered "missing" has to give way once the
    // value is set.
    first->setInt("volume", 4);  // appears after it was read missing
    EXPECT_EQ(first->getInt(kVolume), 4);
    first->setInt("volume", 9);
    EXPECT_EQ(first->getInt(kVolume), 9);
    // Another store (a restart opens a new one) never reads the first one's entry.
    auto second = SettingsStore::open(dir / "second.db", log);
    EXPECT_EQ(second->getInt(kVolume), 0);
    second->setInt("volume", 2);
    EXPECT_EQ(second->getInt(kVolume), 2);
    EXPECT_EQ(first->getInt(kVolume), 9);
    // Destroying the first store frees its memory, and the third may land at the same address. A
    // Key that recognised its store by address alone could then return a stale value.
    first.reset();
    // Opens the same file as the second store, which still holds an unsaved 2. The third sees
    // nothing of it, and the second keeps its own value.
    auto third = SettingsStore::open(dir / "second.db", log);  // unsaved: nothing there
    EXPECT_EQ(third->getInt(kVolume), 0);
    EXPECT_EQ(second->getInt(kVolume), 2);
}

TEST(SettingsStore, UnsavedChangesAreNotPersisted) {
    TempDir dir;
    const fs::path file = dir / "settings.db";
    sk::Log log;
    {
        auto store = SettingsStore::open(file, log);
        store->setInt("a", 1);
        ASSERT_TRUE(store->save());
        // Both a changed and a brand new key are left pending; closing the store must drop them
        // rather than save them.
        store->setInt("a", 2);
        store->setInt("b", 3);
        EXPECT_EQ(store->getInt("a"), 2);  // visible in memory before saving
    }
    auto store = SettingsStore::open(file, log);
    EXPECT_EQ(store->getInt("a"), 1);
    EXPECT_FALSE(store->hasKey("b"));
}

// The child reads what the parent saved, saves one value and leaves another unsaved; the parent then
// sees exactly the saved one.
TEST(SettingsStore, AnotherProcessSeesSavedValues) {
    TempDir dir;
    const fs::path file = dir / "settings.db";
    {
        // This store is closed before the fork, because an SQLite connection must not be carried
        // into a child process.
        sk::Log log;
        auto store = SettingsStore::open(file, log);
        store->setInt("fromParent", 11);
        ASSERT_TRUE(store->save());
    }
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int code = 0;
        {
            // The inner block closes the store before _exit, which runs no destructors.
            sk::Log log;
            auto store = SettingsStore::open(file, log);
            if (store->getInt("fromParent") != 11) code = 2;
            store->setInt("fromChild", 22);
            if (!store->save()) code = 3;
            store->setInt("unsaved", 33);
        }
        // Leaves without the exit handlers and buffered output inherited from the test runner,
        // which would otherwise run or print twice.
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // False if a signal ended the child; its exit code would mean nothing then.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "2: child did not see the parent's value, 3: child save failed";

    sk::Log log;
    auto store = SettingsStore::open(file, log);
    EXPECT_EQ(store->getInt("fromChild"), 22);
    EXPECT_FALSE(store->hasKey("unsaved"));
}

// One way of making an unusable file. The name becomes the last part of the test's name, so it has
// to be a plain identifier, and the maker is a bare function pointer, so its lambda cannot capture
// anything.
struct BadFile {
    const char* name;
    void (*make)(const fs::path& file);
};

class SettingsStoreBadFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(SettingsStoreBadFile, IsMovedAsideIntactAndTheStoreStartsFresh) {
    TempDir dir;
    const fs::path file = dir / "settings.db";
    GetParam().make(file);
    // Read before the store sees the file, so the copy moved aside can be compared byte for byte.
    const std::string original = readText(file);

    sk::Log log;
    {
        auto store = SettingsStore::open(file, log);
        ASSERT_TRUE(store->isPersistent());
        // Some of the bad files do hold an "x"; nothing may be salvaged from them into the fresh
        // store.
        EXPECT_FALSE(store->hasKey("x"));
        store->setInt("after", 4);
        EXPECT_TRUE(store->save());
    }
    const auto aside = asideFiles(dir.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readText(aside[0]), original);

    const auto lines = errors(log);
    // A single error has to name both the original path and the place the file went, so that the
    // user can find it.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(file.string()), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(aside[0].string()), std::string::npos) << lines[0];

    // A second open with its own log shows that the replacement is a sound store: no new error and
    // no second copy moved aside.
    sk::Log again;
    auto store = SettingsStore::open(file, again);
    EXPECT_EQ(store->getInt("after"), 4);
    EXPECT_TRUE(errors(again).empty());
    EXPECT_EQ(asideFiles(dir.path()).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SettingsStoreBadFile,
    ::testing::Values(
        BadFile{"Garbage",
                [](const fs::path& f) { writeText(f, std::string(4096, 'x') + "not a database at all"); }},
        BadFile{"WrongColumns",
                [](const fs::path& f) {
                    // A valid database that SQLite opens without complaint, so the misfit shows
                    // only when the table's columns are examined.
                    sqlExec(f,
                            "CREATE TABLE settings(name TEXT, amount REAL); "
                            "INSERT INTO settings VALUES('x', 1.5);");
                }},
        // Right columns, but without a key constraint there is nothing to update by.
        BadFile{"NoPrimaryKey",
                [](const fs::path& f) { sqlExec(f, "CREATE TABLE settings(key TEXT, value INTEGER);"); }},
        BadFile{"Truncated",
                [](const fs::path& f) {
                    // 2000 rows of 200 random bytes make roughly 400 KB, so halving the file cuts
                    // away many whole pages. The settings table is created last and therefore lies
                    // near the end, in the part that is lost.
                    sqlExec(f,
                            "CREATE TABLE big(a); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 "
                            "FROM n WHERE i < 2000) INSERT INTO big SELECT randomblob(200) FROM n; "
                            "CREATE TABLE settings(key TEXT PRIMARY KEY, value INTEGER NOT NULL); "
                            "INSERT INTO settings VALUES('x', 1);");
                    // The start of the file survives and still looks like a database, unlike the
                    // garbage case.
                    fs::resize_file(f, fs::file_size(f) / 2);
                }}),
    [](const auto& info) { return std::string(info.param.name); });

// Two bad files within the same second must not end up under one name.
TEST(SettingsStore, EachBadFileKeepsItsOwnAsideCopy) {
    TempDir dir;
    const fs::path file = dir / "settings.db";
    std::set<std::string> contents;
    for (const std::string garbage : {"first garbage", "second garbage"}) {
        writeText(file, std::string(1024, '#') + garbage);
        sk::Log log;
        // The returned store is dropped at once, so it is closed before the next garbage is
        // written to the same path.
        SettingsStore::open(file, log);
    }
    for (const auto& p : asideFiles(dir.path())) contents.insert(readText(p));
    // Comparing sets of contents ignores names and order, yet shows a lost copy: had the second
    // replaced the first, only one string would be left.
    EXPECT_EQ(contents, (std::set<std::string>{std::string(1024, '#') + "first garbage",
                                               std::string(1024, '#') + "second garbage"}));
}

TEST(SettingsStore, EmptyFileIsAnEmptyDatabaseNotACorruptOne) {
    TempDir dir;
    const fs::path file = dir / "settings.db";
    // SQLite treats a file of zero bytes as a new database, so this must not count as damage.
    writeText(file, "");
    sk::Log log;
    auto store = SettingsStore::open(file, log);
    EXPECT_TRUE(store->isPersistent());
    EXPECT_TRUE(errors(log).empty());
    EXPECT_TRUE(asideFiles(dir.path()).empty());
}

// When nothing usable can be put at the path, the store still works for this session.
TEST(SettingsStore, FallsBackToMemoryWhenNoFileCanBeUsed) {
    TempDir dir;
    writeText(dir / "plainfile", "keep");
    fs::create_directories(dir / "folder/inside");
    // In the first case a plain file stands where the folder should be; in the second the path
    // itself is a folder with something in it. Neither may be deleted or moved to make room, as
    // the checks after the loop confirm.
    for (const fs::path& file : {dir / "plainfile/settings.db", dir / "folder"}) {
        SCOPED_TRACE(file.string());
        sk::Log log;
        auto store = SettingsStore::open(file, log);
        EXPECT_FALSE(store->isPersistent());
        const auto lines = errors(log);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(file.string()), std::string::npos) << lines[0];

        store->setInt("k", 9);
        EXPECT_EQ(store->getInt("k"), 9);
        // Save reports false because nothing was stored for good, although the value can still be
        // read in this session.
        EXPECT_FALSE(store->save());
        EXPECT_EQ(errors(log).size(), 1u);  // reported once, not on every save
    }
    EXPECT_EQ(readText(dir / "plainfile"), "keep");
    EXPECT_TRUE(fs::is_directory(dir / "folder/inside"));
    EXPECT_TRUE(asideFiles(dir.path()).empty());
}

// Another connection holds a lock so that the save fails: at BEGIN (a writer holds the reserved lock)
// or at COMMIT (a reader holds a shared lock). Either way nothing reaches the file, the values stay in
// memory, and the next save writes them.
class SettingsStoreLocked : public ::testing::TestWithParam<const char*> {};

TEST_P(SettingsStoreLocked, FailedSaveWritesNothingAndKeepsChangesPending) {
    TempDir dir;
    const fs::path file = dir / "settings.db";
    sk::Log log;
    auto store = SettingsStore::open(file, log);
    store->setInt("a", 1);
    ASSERT_TRUE(store->save());

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // The transaction is left open on purpose: its lock lasts until the ROLLBACK below.
    ASSERT_EQ(sqlite3_exec(other, GetParam(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);

    store->setInt("a", 2);
    store->setInt("b", 3);
    EXPECT_FALSE(store->save());
    const auto lines = errors(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(file.string()), std::string::npos) << lines[0];
    // Part of SQLite's own message, "database is locked", so the log has to pass the cause on.
    EXPECT_NE(lines[0].find("locked"), std::string::npos) << lines[0];
    EXPECT_EQ(store->getInt("a"), 2);
    EXPECT_EQ(store->getInt("b"), 3);

    // The lock must be gone before the file is opened again, or that open would run into it as
    // well.
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    {
        sk::Log peek;
        auto reader = SettingsStore::open(file, peek);
        // Still the value of the first save. Neither of the two changes may have arrived alone.
        EXPECT_EQ(reader->getInt("a"), 1);
        EXPECT_FALSE(reader->hasKey("b"));
    }

    // Nothing is set again before this save, so 2 and 3 can reach the file only if the failed save
    // kept them pending.
    EXPECT_TRUE(store->save());
    store.reset();
    auto reopened = SettingsStore::open(file, log);
    EXPECT_EQ(reopened->getInt("a"), 2);
    EXPECT_EQ(reopened->getInt("b"), 3);
}

INSTANTIATE_TEST_SUITE_P(Locks, SettingsStoreLocked,
                         ::testing::Values("BEGIN IMMEDIATE", "BEGIN; SELECT count(*) FROM settings"),
                         [](const auto& info) {
                             // Names go by position, so this must change along with the order of
                             // the statements above. The SQL itself cannot serve, since test names
                             // allow no spaces or punctuation.
                             return info.index == 0 ? "WriterAtBegin" : "ReaderAtCommit";
                         });

// Another program holding an exclusive lock is waited for and, if it keeps the lock, the store runs in
// memory for this run: the file and its values are never moved aside.
TEST(SettingsStore, ALockedStoreIsWaitedForAndNeverMovedAside) {
    TempDir dir;
    const fs::path file = dir / "settings.db";
    {
        sk::Log log;
        auto store = SettingsStore::open(file, log);
        store->setInt("Sprache", 2);
        ASSERT_TRUE(store->save());
    }
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // An exclusive lock keeps out readers too. The update to 1 is never committed, so the file's
    // true value stays 2.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; UPDATE settings SET value = 1", nullptr, nullptr, nullptr),
              SQLITE_OK);
    {
        sk::Log log;
        auto store = SettingsStore::open(file, log);
        EXPECT_FALSE(store->isPersistent());
        const auto lines = errors(log);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(file.string()), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("locked"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("this run"), std::string::npos) << lines[0];
        // Held in memory only. The read of 2 at the end also proves that this 1 never reached the
        // file.
        store->setInt("Sprache", 1);
        EXPECT_EQ(store->getInt("Sprache"), 1);
        EXPECT_FALSE(store->save());
    }
    EXPECT_TRUE(asideFiles(dir.path()).empty());
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);

    // A lock let go within the wait is simply waited out.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // The connection pointer is copied into the thread, and the main thread leaves the connection
    // alone until the join. The 200 ms make it likely that the open below starts while the lock is
    // held, and they must stay shorter than the store's wait.
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    sk::Log log;
    auto store = SettingsStore::open(file, log);
    // Joining comes before closing, otherwise the connection could vanish under the thread's
    // COMMIT.
    release.join();
    sqlite3_close(other);
    EXPECT_TRUE(store->isPersistent());
    EXPECT_EQ(store->getInt("Sprache"), 2);
    EXPECT_TRUE(errors(log).empty());
    EXPECT_TRUE(asideFiles(dir.path()).empty());
}

// Two instances starting and saving at the same time, over and over: every open finds the store and
// every save lands; nothing is moved aside.
TEST(SettingsStore, TwoInstancesSavingAtOnceBothKeepTheStore) {
    TempDir dir;
    const fs::path file = dir / "settings.db";
    {
        // Closed before the children are forked, so that they inherit no open connection.
        sk::Log log;
        auto store = SettingsStore::open(file, log);
        store->setInt("Sprache", 1);
        ASSERT_TRUE(store->save());
    }
    std::vector<pid_t> children;
    for (int who = 1; who <= 2; ++who) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int code = 0;
            // Every round opens a new store, so opening races with the other child's saves as well
            // as saving does. The loop ends at the first failure and keeps its code.
            for (int i = 0; i < 150 && code == 0; ++i) {
                sk::Log log;
                auto store = SettingsStore::open(file, log);
                // Both children write this key, so 1 and 2 are equally right. A 0 would mean that
                // the open came up with an empty store.
                if (!store->isPersistent() || (store->getInt("Sprache") != 1 && store->getInt("Sprache") != 2))
                    code = 2;
                store->setInt("Sprache", who);
                // Each child has a counter key of its own, "n1" or "n2", which the other never
                // sets.
                store->setInt("n" + std::to_string(who), i);
                if (!store->save()) code = 3;
            }
            _exit(code);
        }
        // Both children are started before the first wait; waiting inside the loop would run them
        // one after the other.
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "2: an open lost the store, 3: a save failed";
    }
    EXPECT_TRUE(asideFiles(dir.path()).empty());
    sk::Log log;
    auto store = SettingsStore::open(file, log);
    // 149 is the index of the last of 150 rounds. A save that wrote back everything it had loaded,
    // and not just its own changes, could reset the other child's counter to an older number.
    EXPECT_EQ(store->getInt("n1"), 149);
    EXPECT_EQ(store->getInt("n2"), 149);
}

}  // namespace
}  // namespace sk::services
