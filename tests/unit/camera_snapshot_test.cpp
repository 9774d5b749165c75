// The Kamera page's snapshot file when it does not decode: the image shows the 8 x 8 placeholder
// and one log line names the file. (A broken file cannot come from a photo: the app writes
// snapshots to a temp file and renames it, so this is a file damaged outside the app.)
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/host/headless/app_session.h"
#include "platform/host/headless/driver.h"
#include "services_temp_dir.h"

namespace sk::host {
namespace {

using services::testing::TempDir;

TEST(camera_Snapshot, AFileThatDoesNotDecodeShowsThePlaceholderAndIsNamedOnce) {
    TempDir dir;
    const auto data = dir / "data";
    std::filesystem::create_directories(data);
    { std::ofstream(data / "testimg.png") << "\x89PNG but then nothing"; }
    // What a kill during an earlier snapshot left: removed when the page starts.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const auto stale = data / (".testimg.png.tmp-" + std::to_string(child) + "-7");
    { std::ofstream(stale) << "\x89PNG cut"; }
    Options o;
    o.headless = true;
    o.dataDir = data.string();
    o.scene = "Kamera";
    o.cameras = {"none", "Testbild=pattern"};
    o.echoLog = false;
    AppSession session(o, true);
    ASSERT_TRUE(session.openFirstScene());
    std::ostringstream out;
    Driver driver(session, out);
    int n = 0;
    for (const char* line :
         {"frames 1", "expect log \"Removed the unfinished snapshot */.testimg.png.tmp-*-7\"", "call OpenImage.LoadImg", "expect picture /Canvas/Opened 8 8",
          "expect log \"snapshot */testimg.png is not a readable picture *; showing the 8 x 8 placeholder\"",
          "call CameraTest.LoadImg", "expect picture /Canvas/Snapshot 8 8"})
        driver.run(line, ++n);
    EXPECT_EQ(driver.failed(), 0) << out.str();
    EXPECT_FALSE(std::filesystem::exists(stale));
    int naming = 0;
    for (const auto& l : session.log().lines()) naming += l.text.find("/testimg.png") != std::string::npos;
    EXPECT_EQ(naming, 2) << "one line for each of the two loads";

    // A photo replaces the damaged file with a picture that decodes.
    driver.run("call CameraTest.ScreenShot", ++n);
    driver.run("expect picture /Canvas/Snapshot 640 480", ++n);
    EXPECT_EQ(driver.failed(), 0) << out.str();
}

}  // namespace
}  // namespace sk::host
