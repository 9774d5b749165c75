// Platform facts: pure string work apart from reading the environment and the current folder.
#include "platform/services/platform_facts.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace sk::services {

namespace fs = std::filesystem;

namespace {

std::string absolutePath(const std::string& p) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    if (ec) abs = p;  // no current folder: keep what we were given rather than fail
    std::string s = abs.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// Escapes only what UrlFetch would otherwise misread; everything else stays readable.
std::string urlEncodePath(const std::string& p) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const char ch : p) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7f || c == '%' || c == '!' || c == '#' || c == '?') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xf];
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace

std::optional<PlatformFacts> makePlatformFacts(const std::string& profile, const std::string& appDataPath,
                                               const std::string& assetsRoot, const std::string& dataDir) {
    PlatformFacts facts;
    facts.profile = profile;
    facts.persistentDataPath = dataDir;
    if (profile == "desktop") {
        facts.isAndroid = false;
        facts.appDataPath = appDataPath.empty() ? assetsRoot : appDataPath;
        facts.streamingAssetsUrl = "file://" + urlEncodePath(absolutePath(assetsRoot) + "/streaming");
    } else if (profile == "android") {
        facts.isAndroid = true;
        facts.appDataPath = appDataPath.empty() ? std::string() : absolutePath(appDataPath);
        facts.streamingAssetsUrl = "jar:file://" + urlEncodePath(facts.appDataPath) + "!/assets";
    } else {
        return std::nullopt;
    }
    return facts;
}

std::string defaultDataDir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is invalid and must be ignored.
    if (xdg != nullptr && xdg[0] == '/') return (fs::path(xdg) / "sensorkit").string();
    std::string home;
    if (const char* h = std::getenv("HOME"); h != nullptr && h[0] != '\0') {
        home = h;
    } else if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        home = pw->pw_dir;
    } else {
        home = ".";
    }
    return (fs::path(home) / ".local/share/sensorkit").string();
}

}  // namespace sk::services
