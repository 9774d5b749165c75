// Small file helpers for the platform layer: existence checks, folder creation, reads of entire
// files, and writes of entire files or of files in pieces. Writes go through a temp file and a rename so that a crash mid-write never
// leaves a truncated target. Nothing here throws; failures come back as error texts or empty optionals.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sk::services::files {

// True for a regular file (symlinks followed).
bool fileExists(const std::string& path);
// True for a folder (symlinks followed).
bool directoryExists(const std::string& path);

// Creates `path` and any missing parents. Empty string on success (also when it already exists as a
// folder), otherwise an error text naming the path and the reason.
std::string createDirectories(const std::string& path);

// The folder part of `path`, as POSIX dirname: "/a/b" -> "/a", "/a/b/" -> "/a", "b" -> ".", "/" -> "/".
std::string directoryName(const std::string& path);

// Replaces the whole file at `path` with `bytes`: written to a temp file in the same folder, synced,
// then renamed over the target. Empty string on success, otherwise an error text naming the path and
// the reason; the temp file is removed on failure and the previous target stays untouched.
std::string writeAllBytes(const std::string& path, std::span<const std::uint8_t> bytes);

// Files from outside are read whole only when they are regular files (links followed) of at most
// `limit` bytes: a FIFO, a device or a folder is refused without waiting on it, and a file that
// grows past the limit while being read is refused too. nullopt with `error` naming the path and
// the reason otherwise.
std::optional<std::vector<std::uint8_t>> readRegularFile(const std::string& path, std::size_t limit,
                                                         std::string& error);
inline constexpr std::size_t kDefaultReadLimit = 512u * 1024 * 1024;

// readRegularFile() with the default limit, for callers that report the failure themselves.
std::optional<std::vector<std::uint8_t>> readAllBytes(const std::string& path);

// A file written in pieces: into a temp file beside the target, which commit() syncs and renames
// over it, so that the target is either the old file or the whole new one. Dropped without a
// commit, the temp file is removed. Temp files are named ".<name>.tmp-<pid>-<n>" and created
// exclusively, never through a link planted at that name; removeStaleTemps() finds them again.
class PendingFile {
  public:
    // Creates the temp file; error() tells why when it could not be.
    explicit PendingFile(std::string path);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Empty while all is well, otherwise a text naming the target and the reason.
    const std::string& error() const { return error_; }
    bool write(std::span<const std::uint8_t> bytes);
    // Syncs the temp file (the slow part, fine on a worker thread); commit() then only renames.
    bool sync();
    bool commit();

  private:
    bool fail(const std::string& what, int err);
    std::string path_, temp_, error_;
    int fd_ = -1;
    bool synced_ = false, committed_ = false;
};

// Removes the temp files that writes into `folder` left when their process was killed: those of
// processes no longer running. Returns the paths removed.
std::vector<std::string> removeStaleTemps(const std::string& folder);

}  // namespace sk::services::files
