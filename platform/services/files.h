// Small whole-file helpers for the platform layer: existence checks, folder creation, and reads and
// writes of entire files. Writes go through a temp file and a rename so that a crash mid-write never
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

// The whole content of the regular file at `path`, or nullopt when it cannot be read.
std::optional<std::vector<std::uint8_t>> readAllBytes(const std::string& path);

}  // namespace sk::services::files
