// What the running platform looks like to the app: which profile it runs, where packaged assets are
// reached (a folder URL on desktop, an archive URL on Android) and where data is kept. Built once by
// the host from its command line and environment.
#pragma once

#include <optional>
#include <string>

namespace sk::services {

struct PlatformFacts {
    std::string profile;  // "desktop" or "android"
    bool isAndroid = false;
    std::string appDataPath;
    std::string streamingAssetsUrl;  // no trailing slash; append "/relative/path" to address an asset
    std::string persistentDataPath;
};

// desktop: appDataPath = appDataPath, or assetsRoot when empty;
//          streamingAssetsUrl = "file://" + absolute(assetsRoot) + "/streaming".
// android: appDataPath = absolute(appDataPath), or empty when given empty;
//          streamingAssetsUrl = "jar:file://" + that path + "!/assets".
// persistentDataPath = dataDir in both. Characters that would change the URL's meaning ('%', '!', '#',
// '?', spaces, control characters) are percent-encoded in the URL. nullopt for any other profile.
std::optional<PlatformFacts> makePlatformFacts(const std::string& profile, const std::string& appDataPath,
                                               const std::string& assetsRoot, const std::string& dataDir);

// $XDG_DATA_HOME/sensorkit when that is set to an absolute path, else $HOME/.local/share/sensorkit.
std::string defaultDataDir();

}  // namespace sk::services
