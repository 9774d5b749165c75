// Browser launching. The address check is the only gate between page content and a process start,
// so it is strict; the process is started with an argv array so the address is never parsed by a shell.
#include "platform/services/text.h"
#include "platform/services/browser.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;

namespace sk::services {

namespace {

// The address as it can safely appear in one log line: control characters shown as escapes.
std::string printable(const std::string& s) {
    std::string out;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            static const char* hex = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        } else {
            out += ch;
        }
    }
    return out;
}

bool refuseUnlessWeb(const std::string& url, sk::Log& log) {
    if (isWebAddress(url)) return false;
    log.error("browser: refused to open '" + printable(url) + "': only http and https addresses are allowed");
    return true;
}

}  // namespace

bool isWebAddress(const std::string& url) {
    for (const char ch : url) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7f) return false;
    }
    std::size_t start;
    if (startsWithNoCase(url, "https://")) {
        start = 8;
    } else if (startsWithNoCase(url, "http://")) {
        start = 7;
    } else {
        return false;
    }
    // Authority runs to the first '/', '?' or '#'; the host is what is left without "user@" and ":port".
    std::string authority = url.substr(start, url.find_first_of("/?#", start) - start);
    if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    if (!authority.empty() && authority[0] == '[') {  // IPv6 literal
        const auto close = authority.find(']');
        return close != std::string::npos && close > 1;
    }
    if (const auto colon = authority.find(':'); colon != std::string::npos) authority.resize(colon);
    return !authority.empty();
}

Browser::~Browser() = default;

bool SystemBrowser::open(const std::string& url) {
    if (refuseUnlessWeb(url, log_)) return false;

    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
    if (rc != 0) {
        log_.error("browser: cannot start xdg-open for '" + printable(url) +
                   "': " + std::error_code(rc, std::generic_category()).message());
        return false;
    }
    // Reap the child whenever it ends so it does not linger as a zombie; nobody waits for the result.
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to reap it: the child stays a zombie until we exit, which is harmless.
    }
    return true;
}

bool RecordingBrowser::open(const std::string& url) {
    if (refuseUnlessWeb(url, log_)) return false;
    opened.push_back(url);
    return true;
}

}  // namespace sk::services
