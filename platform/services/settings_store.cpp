// SQLite-backed settings. Opening validates the file fully (integrity, schema, statements) so that a
// bad file is detected once, up front, and moved aside instead of failing on every later save.
#include "platform/services/settings_store.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <ctime>
#include <system_error>
#include <thread>
#include <vector>

namespace sk::services {

namespace fs = std::filesystem;

namespace {

// At open, long enough to outlast another instance's save or start-up; once, at start-up only.
constexpr int kOpenBusyTimeoutMs = 2000;
// At save, long enough to ride out another process's short write, short enough not to stall a frame for long.
constexpr int kBusyTimeoutMs = 500;

constexpr const char* kHasTable = "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'settings'";
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value INTEGER NOT NULL)";
constexpr const char* kSelectAll = "SELECT key, value FROM settings";
constexpr const char* kUpsert =
    "INSERT INTO settings(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";

// The sidecar files SQLite may keep next to a database; they belong to it and move with it.
constexpr const char* kSidecars[] = {"-journal", "-wal", "-shm"};

// What a failed open means for the file. Only a file SQLite calls damaged, or one whose table cannot
// hold settings, is moved aside; a lock held elsewhere is transient and leaves the file alone.
enum class Problem { None, Damaged, Busy, Other };

Problem problemOf(int rc) {
    switch (rc & 0xff) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE: return Problem::None;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB: return Problem::Damaged;
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return Problem::Busy;
        default: return Problem::Other;
    }
}

// Waits in steps of a millisecond: SQLite's own handler backs off to 100 ms between tries, and
// another instance saving often enough then holds the lock at every try.
int waitBriefly(void* limitMs, int tries) {
    if (tries >= *static_cast<const int*>(limitMs)) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

void waitForLocks(sqlite3* db, const int& limitMs) { sqlite3_busy_handler(db, &waitBriefly, const_cast<int*>(&limitMs)); }

struct Opened {
    sqlite3* db = nullptr;
    sqlite3_stmt* upsert = nullptr;
    SettingsStore::Values values;
    Problem problem = Problem::None;
    std::string error;  // empty on success
};

std::string messageOf(sqlite3* db, int rc) { return db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc); }

Opened openDatabase(const fs::path& file) {
    Opened out;
    sqlite3* db = nullptr;
    // Values read before a failure are kept: a store that is busy is still worth reading from.
    auto fail = [&](Problem problem, std::string why) {
        out.problem = problem;
        out.error = std::move(why);
        sqlite3_finalize(out.upsert);
        out.upsert = nullptr;
        sqlite3_close(db);
        return std::move(out);
    };
    auto failed = [&](int rc, const std::string& step = {}) {
        return fail(problemOf(rc) == Problem::None ? Problem::Other : problemOf(rc), step + messageOf(db, rc));
    };

    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) return failed(rc);
    sqlite3_extended_result_codes(db, 1);
    waitForLocks(db, kOpenBusyTimeoutMs);

    // Settings files are tiny, so a full check costs nothing and catches damage beyond the header.
    sqlite3_stmt* check = nullptr;
    rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check, nullptr);
    if (rc != SQLITE_OK) return failed(rc);
    rc = sqlite3_step(check);
    const std::string verdict = rc == SQLITE_ROW && sqlite3_column_text(check, 0) != nullptr
                                    ? reinterpret_cast<const char*>(sqlite3_column_text(check, 0))
                                    : "";
    const std::string stepError = rc == SQLITE_ROW ? "" : messageOf(db, rc);
    sqlite3_finalize(check);
    if (rc != SQLITE_ROW) return fail(problemOf(rc) == Problem::None ? Problem::Other : problemOf(rc), stepError);
    if (verdict != "ok") return fail(Problem::Damaged, "integrity check failed: " + verdict);

    // The table is created only when missing, in a write transaction taken up front: a lock upgrade
    // from a read would get "locked" at once, without waiting.
    sqlite3_stmt* has = nullptr;
    rc = sqlite3_prepare_v2(db, kHasTable, -1, &has, nullptr);
    if (rc != SQLITE_OK) return failed(rc);
    rc = sqlite3_step(has);
    sqlite3_finalize(has);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return failed(rc);
    if (rc == SQLITE_DONE) {
        rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_exec(db, kCreateTable, nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return failed(rc);
    }

    // A table of the right name but the wrong shape fails to prepare one of these two.
    sqlite3_stmt* select = nullptr;
    rc = sqlite3_prepare_v2(db, kSelectAll, -1, &select, nullptr);
    if (rc != SQLITE_OK)
        return problemOf(rc) == Problem::Other ? fail(Problem::Damaged, "unexpected schema: " + messageOf(db, rc))
                                                : failed(rc);
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
        const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
        if (key == nullptr) continue;
        const sqlite3_int64 v = sqlite3_column_int64(select, 1);
        out.values[std::string(key, static_cast<std::size_t>(sqlite3_column_bytes(select, 0)))] =
            static_cast<int>(v < INT_MIN   ? INT_MIN
                             : v > INT_MAX ? INT_MAX
                                           : v);
    }
    sqlite3_finalize(select);
    if (rc != SQLITE_DONE) {
        out.values.clear();
        return failed(rc);
    }

    rc = sqlite3_prepare_v2(db, kUpsert, -1, &out.upsert, nullptr);
    if (rc != SQLITE_OK)
        return problemOf(rc) == Problem::Other ? fail(Problem::Damaged, "unexpected schema: " + messageOf(db, rc))
                                                : failed(rc);

    waitForLocks(db, kBusyTimeoutMs);
    out.db = db;
    return out;
}

std::string utcStamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// Renames `file` (and its sidecars) to a name no file has yet. Returns the new name, or empty with
// `error` set.
fs::path moveAside(const fs::path& file, std::string& error) {
    const std::string base = file.string() + ".corrupt-" + utcStamp();
    fs::path target = base;
    for (int n = 2; present(target) || present(target.string() + "-journal"); ++n)
        target = base + "-" + std::to_string(n);

    std::error_code ec;
    fs::rename(file, target, ec);
    if (ec) {
        error = ec.message();
        return {};
    }
    // A stale journal left next to a fresh database would be replayed into it, so it must go too.
    for (const char* suffix : kSidecars) {
        const fs::path side = file.string() + suffix;
        if (present(side)) fs::rename(side, target.string() + suffix, ec);
    }
    return target;
}

}  // namespace

std::unique_ptr<SettingsStore> SettingsStore::open(const fs::path& file, sk::Log& log) {
    std::unique_ptr<SettingsStore> store(new SettingsStore(file, log));
    auto memoryOnly = [&](const std::string& why) {
        log.error("settings: cannot use '" + file.string() + "' (" + why +
                  "); settings will be kept in memory only and not saved");
        return std::move(store);
    };
    if (file.empty()) return memoryOnly("the path is empty");

    std::error_code ec;
    if (file.has_parent_path()) {
        fs::create_directories(file.parent_path(), ec);
        if (ec)
            return memoryOnly("cannot create folder '" + file.parent_path().string() + "': " + ec.message());
    }

    Opened opened = openDatabase(file);
    if (opened.problem == Problem::Busy) {
        log.error("settings: '" + file.string() + "' is locked by another program (" + opened.error +
                  "); using the settings in memory for this run, changes are not saved");
        store->values_ = std::move(opened.values);
        return store;
    }
    if (opened.problem == Problem::Other) return memoryOnly(opened.error);
    if (opened.problem == Problem::Damaged) {
        // Only a regular file is moved aside; a folder, link or device at that path is left alone.
        if (!fs::is_regular_file(fs::symlink_status(file, ec))) return memoryOnly(opened.error);
        std::string moveError;
        const fs::path aside = moveAside(file, moveError);
        if (aside.empty()) return memoryOnly(opened.error + "; moving it aside failed: " + moveError);
        log.error("settings: '" + file.string() + "' could not be used (" + opened.error +
                  "); moved it to '" + aside.string() + "' and starting with empty settings");
        opened = openDatabase(file);
        if (!opened.error.empty()) return memoryOnly(opened.error);
    }
    store->db_ = opened.db;
    store->upsert_ = opened.upsert;
    store->values_ = std::move(opened.values);
    return store;
}

SettingsStore::SettingsStore(std::filesystem::path path, sk::Log& log) : path_(std::move(path)), log_(log) {
    static std::atomic<std::uint64_t> made{0};
    serial_ = ++made;
}

SettingsStore::~SettingsStore() {
    sqlite3_finalize(upsert_);
    sqlite3_close(db_);
}

int SettingsStore::getInt(std::string_view key) const {
    const auto it = values_.find(key);
    return it == values_.end() ? 0 : it->second;
}

void SettingsStore::lookUp(const Key& key) const {
    const auto it = values_.find(key.name_);
    key.value_ = it == values_.end() ? nullptr : &it->second;
    key.stamp_ = stamp();
}

void SettingsStore::setInt(const std::string& key, int value) {
    ++stats_.writes;
    const auto [it, added] = values_.try_emplace(key, value);
    if (added)
        ++keysAdded_;
    else
        it->second = value;
    dirty_.insert(key);
}

bool SettingsStore::hasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

bool SettingsStore::save() {
    ++stats_.saves;
    if (db_ == nullptr) return false;
    if (dirty_.empty()) return true;

    auto fail = [&](const char* step) {
        const std::string message = sqlite3_errmsg(db_);  // read before the rollback replaces it
        sqlite3_reset(upsert_);
        if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        log_.error("settings: saving '" + path_.string() + "' failed at " + step + ": " + message);
        return false;
    };

    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return fail("begin");
    for (const std::string& key : dirty_) {
        sqlite3_bind_text(upsert_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        sqlite3_bind_int(upsert_, 2, values_[key]);
        if (sqlite3_step(upsert_) != SQLITE_DONE) return fail("write");
        sqlite3_reset(upsert_);
    }
    sqlite3_clear_bindings(upsert_);
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return fail("commit");
    dirty_.clear();
    return true;
}

}  // namespace sk::services
