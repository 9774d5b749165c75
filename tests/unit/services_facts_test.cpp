// Platform facts per profile and the default data folder's environment rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/services/platform_facts.h"

namespace sk::services {
namespace {

namespace fs = std::filesystem;

TEST(PlatformFacts, DesktopAndAndroidProfiles) {
    const std::string cwd = fs::current_path().string();

    // With no package path, desktop reports the assets folder exactly as given, trailing slash
    // included, while the URL is made absolute and loses that slash.
    const auto desktop = makePlatformFacts("desktop", "", "assets/", "/data/sk");
    ASSERT_TRUE(desktop);
    EXPECT_EQ(desktop->profile, "desktop");
    EXPECT_FALSE(desktop->isAndroid);
    EXPECT_EQ(desktop->appDataPath, "assets/");
    EXPECT_EQ(desktop->streamingAssetsUrl, "file://" + cwd + "/assets/streaming");
    EXPECT_EQ(desktop->persistentDataPath, "/data/sk");
    EXPECT_EQ(makePlatformFacts("desktop", "/given", "/abs/assets", "d")->appDataPath, "/given");
    EXPECT_EQ(makePlatformFacts("desktop", "", "/abs/./assets", "d")->streamingAssetsUrl,
              "file:///abs/assets/streaming");

    // A relative package path is made absolute against the working directory, both in appDataPath
    // and inside the jar: URL, where "!/" parts the archive from the entry.
    const auto android = makePlatformFacts("android", "pkg/main.obb", "assets", "/data/sk");
    ASSERT_TRUE(android);
    EXPECT_TRUE(android->isAndroid);
    EXPECT_EQ(android->appDataPath, cwd + "/pkg/main.obb");
    EXPECT_EQ(android->streamingAssetsUrl, "jar:file://" + cwd + "/pkg/main.obb!/assets");
    EXPECT_EQ(android->persistentDataPath, "/data/sk");
    // An empty package path stays empty and does not turn into the working directory.
    EXPECT_EQ(makePlatformFacts("android", "", "assets", "d")->appDataPath, "");

    // Profile names are matched exactly, case included, and an unknown one yields no facts at all.
    EXPECT_FALSE(makePlatformFacts("ios", "", "assets", "d"));
    EXPECT_FALSE(makePlatformFacts("", "", "assets", "d"));
    EXPECT_FALSE(makePlatformFacts("Desktop", "", "assets", "d"));
}

// Sets or unsets an environment variable for one scope.
class EnvOverride {
  public:
    EnvOverride(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string because the pointer from getenv may be invalid
        // once setenv or unsetenv runs.
        if (const char* old = std::getenv(name)) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~EnvOverride() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

  private:
    // Only the pointer is kept, so the name must outlive this object; string literals do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(PlatformFacts, DefaultDataDirFollowsXdgThenHome) {
    EnvOverride home("HOME", "/home/someone");
    {
        EnvOverride xdg("XDG_DATA_HOME", "/xdg/data");
        EXPECT_EQ(defaultDataDir(), "/xdg/data/sensorkit");
    }
    // The cast gives the list one element type, as a bare nullptr beside string literals would not
    // deduce. Unset, empty and relative values all fall back to HOME.
    for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/data"}) {
        EnvOverride xdg("XDG_DATA_HOME", ignored);
        EXPECT_EQ(defaultDataDir(), "/home/someone/.local/share/sensorkit")
            << (ignored ? ignored : "(unset)");
    }
}

}  // namespace
}  // namespace sk::services
