// Persistent integer settings kept in an SQLite file. Values live in memory; setInt only marks a key
// changed and save() writes every changed key in one transaction. A file SQLite calls damaged (not a
// database, malformed, failing its integrity check) or whose table cannot hold settings is moved aside
// (never deleted) and the store starts empty. A file locked by another program is waited for (2 s at
// open) and, if still locked, left alone: the store keeps what it could read in memory for this run.
// If no file can be used at all it keeps working in memory only. Main-thread only: not safe to share
// between threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/core/log.h"

struct sqlite3;
struct sqlite3_stmt;

namespace sk::services {

class SettingsStore {
  public:
    // Keys are looked up without building a string: pages read "Sprache" every frame.
    struct KeyHash {
        using is_transparent = void;
        size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    using Values = std::unordered_map<std::string, int, KeyHash, std::equal_to<>>;

    // A key for the settings read every frame: looked up once per store and then read straight
    // from its entry, without hashing or comparing the name. Main-thread only, like the store.
    class Key {
      public:
        explicit constexpr Key(std::string_view name) : name_(name) {}
        std::string_view name() const { return name_; }

      private:
        friend class SettingsStore;
        std::string_view name_;
        mutable std::uint64_t stamp_ = 0;   // the store and its key count when last looked up
        mutable const int* value_ = nullptr;  // its entry then, nullptr when it had none
    };

    struct Stats {
        int writes = 0;  // setInt calls
        int saves = 0;   // save calls, successful or not
    };

    // Never throws and never returns null; problems are reported through `log`.
    static std::unique_ptr<SettingsStore> open(const std::filesystem::path& file, sk::Log& log);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    int getInt(std::string_view key) const;  // 0 when missing
    int getInt(const Key& key) const {
        if (key.stamp_ != stamp()) lookUp(key);
        return key.value_ != nullptr ? *key.value_ : 0;
    }
    void setInt(const std::string& key, int value);
    bool hasKey(std::string_view key) const;

    // Writes the changed keys. On failure nothing is written, one error line is logged, the values in
    // memory stay and remain pending for the next save. An in-memory-only store returns false silently
    // (its problem was logged once at open).
    bool save();

    // False when the store fell back to memory only.
    bool isPersistent() const { return db_ != nullptr; }
    const std::filesystem::path& path() const { return path_; }
    const Stats& stats() const { return stats_; }

  private:
    SettingsStore(std::filesystem::path path, sk::Log& log);
    // Entries never move or go; only a new key can make a Key's last lookup out of date.
    std::uint64_t stamp() const { return serial_ << 32 | keysAdded_; }
    void lookUp(const Key& key) const;

    std::filesystem::path path_;
    sk::Log& log_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
    Values values_;
    std::uint64_t serial_;           // this store among all made in the process
    std::uint64_t keysAdded_ = 0;
    std::unordered_set<std::string> dirty_;
    Stats stats_;
};

}  // namespace sk::services
