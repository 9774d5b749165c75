// Which addresses may reach a browser, and that the system browser gets the address as one argument,
// untouched by any shell.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/core/log.h"
#include "platform/services/browser.h"
#include "services_temp_dir.h"

namespace sk::services {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::TempDir;
using testing::writeText;

TEST(Browser, IsWebAddress) {
    const std::pair<std::string, bool> cases[] = {
        {"http://example.com", true},
        {"https://example.com/path?q=1#frag", true},
        {"HTTPS://Example.COM", true},
        {"https://user:pw@example.com:8443/", true},
        {"http://[::1]:8080/", true},
        {"https://example.com/?q=$(id);rm&x=`y`", true},  // harmless: never seen by a shell
        {"https://", false},
        {"http:///path", false},
        {"https://?q", false},
        {"https://#x", false},
        {"https://user@", false},
        {"https://:443/", false},
        {"http://[]/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com", false},
        {"https:example.com", false},
        {"httpx://example.com", false},
        {" https://example.com", false},
        {"https://exa mple.com", false},
        {"https://example.com/a b", false},
        {"https://example.com/\n", false},
        {"https://example.com\r\nHeader: x", false},
        {"https://example.com/\tx", false},
        {std::string("https://example.com/\0x", 22), false},
        {"https://example.com/\x7f", false},
        {"", false},
    };
    for (const auto& [url, ok] : cases) EXPECT_EQ(isWebAddress(url), ok) << "'" << url << "'";
}

TEST(Browser, RecordingBrowserKeepsAcceptedAddressesAndLogsRefusals) {
    sk::Log log;
    RecordingBrowser browser(log);
    EXPECT_TRUE(browser.open("https://example.com/a"));
    EXPECT_FALSE(browser.open("file:///etc/passwd"));
    EXPECT_FALSE(browser.open("https://evil\n[error] forged line"));
    EXPECT_TRUE(browser.open("http://example.com/b"));
    EXPECT_EQ(browser.opened, (std::vector<std::string>{"https://example.com/a", "http://example.com/b"}));

    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0].level, sk::LogLevel::Error);
    EXPECT_NE(log.lines()[0].text.find("file:///etc/passwd"), std::string::npos);
    // A refused address cannot split the log into lines of its own making.
    EXPECT_EQ(log.lines()[1].text.find('\n'), std::string::npos) << log.lines()[1].text;
}

// Puts `dir` alone on PATH for one scope.
class PathOverride {
  public:
    explicit PathOverride(const fs::path& dir) {
        if (const char* p = std::getenv("PATH")) old_ = p;
        setenv("PATH", dir.c_str(), 1);
    }
    ~PathOverride() { old_ ? setenv("PATH", old_->c_str(), 1) : unsetenv("PATH"); }

  private:
    std::optional<std::string> old_;
};

TEST(Browser, SystemBrowserPassesTheAddressAsOneArgument) {
    TempDir dir;
    const fs::path out = dir / "argv.txt";
    // Records its arguments, one per line; written then renamed so the test never reads half a file.
    writeText(dir / "xdg-open", "#!/bin/sh\nPATH=/usr/bin:/bin\nprintf '%s\\n' \"$#\" \"$@\" > '" +
                                    out.string() + ".tmp' && mv '" + out.string() + ".tmp' '" + out.string() +
                                    "'\n");
    fs::permissions(dir / "xdg-open", fs::perms::owner_all);

    sk::Log log;
    SystemBrowser browser(log);
    // A shell would run the touch; passed as one argument it is only text.
    const std::string pwned = (dir / "pwned").string();
    const std::string url =
        "https://example.com/?q=$(touch${IFS}" + pwned + ");x='1'&y=\"2\"`touch${IFS}" + pwned + "`";
    ASSERT_TRUE(isWebAddress(url));
    {
        PathOverride path(dir.path());
        EXPECT_FALSE(browser.open("file:///etc/passwd"));
        ASSERT_TRUE(browser.open(url));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(readText(out), "1\n" + url + "\n");
    EXPECT_FALSE(fs::exists(pwned));
    ASSERT_EQ(log.lines().size(), 1u);  // only the refusal
}

TEST(Browser, SystemBrowserLogsWhenItCannotStart) {
    TempDir dir;  // empty: no xdg-open to find
    sk::Log log;
    SystemBrowser browser(log);
    PathOverride path(dir.path());
    EXPECT_FALSE(browser.open("https://example.com"));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, sk::LogLevel::Error);
    EXPECT_NE(log.lines()[0].text.find("xdg-open"), std::string::npos);
}

}  // namespace
}  // namespace sk::services
