// Start-up from the expansion file when an earlier start was killed in the middle of a copy: its
// temp file goes, the copies are made whole, and nothing cut short is ever taken for a data file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "platform/host/headless/app_session.h"
#include "platform/host/headless/driver.h"
#include "services_temp_dir.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using sk::services::testing::readText;
using sk::services::testing::TempDir;
using sk::services::testing::writeText;

std::unique_ptr<sk::host::AppSession> androidSession(const fs::path& data, const std::string& obb) {
    sk::host::Options o;
    o.headless = true;
    o.platform = "android";
    o.appDataPath = std::string(SK_BUILD_DIR) + "/" + obb;
    o.dataDir = data.string();
    o.echoLog = false;
    auto session = std::make_unique<sk::host::AppSession>(o, true);
    EXPECT_TRUE(session->openFirstScene());
    return session;
}

// A file the expansion file lacks is an error, not a passing remark.
TEST(shell_Startup, AFileThatCannotBeExtractedIsLoggedAsAnError) {
    TempDir dir;
    auto session = androidSession(dir / "data", "partial.obb");
    std::ostringstream out;
    sk::host::Driver(*session, out).run("frames 10", 1);
    int errors = 0;
    for (const auto& line : session->log().lines())
        if (line.text.rfind("Error unpacking:", 0) == 0) {
            EXPECT_EQ(line.level, sk::LogLevel::Error) << line.text;
            ++errors;
        }
    EXPECT_EQ(errors, 1);
}

TEST(shell_Startup, TempFilesOfAKilledStartAreRemovedAndTheCopiesMadeWhole) {
    TempDir dir;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const fs::path targets = dir / "data/targets";
    fs::create_directories(targets);
    const fs::path stale = targets / (".taskcards.dat.tmp-" + std::to_string(child) + "-0");
    writeText(stale, std::string(4096, 'x'));

    auto session = androidSession(dir / "data", "sensorkit.obb");
    std::ostringstream out;
    sk::host::Driver driver(*session, out);
    const char* script[] = {"frames 8", "expect log \"Removed the unfinished copy " "*.taskcards.dat.tmp-*\"",
                            "expect log \"Extracting targets/taskcards.dat to Persistant Data\"",
                            "expect file targets/taskcards.dat", "expect no-gui \"*missing*\""};
    int n = 0;
    for (const char* line : script) driver.run(line, ++n);
    EXPECT_EQ(driver.failed(), 0) << out.str();
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_EQ(readText(targets / "taskcards.dat"),
              readText(fs::path(SK_SOURCE_DIR) / "assets/streaming/targets/taskcards.dat"));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(targets)) ++entries;
    EXPECT_EQ(entries, 3u);
}

}  // namespace
}  // namespace app
