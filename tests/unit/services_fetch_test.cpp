// URL fetching from plain files and from entries of a zip archive built here with libzip, including
// every error a caller has to show, and that platform URLs built by makePlatformFacts can be fetched.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/services/platform_facts.h"
#include "platform/services/url_fetch.h"
#include "services_temp_dir.h"

namespace sk::services {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeText;

// Waits for the worker; the deadline only keeps a broken fetch from hanging the run.
const UrlFetch& finish(const std::unique_ptr<UrlFetch>& fetch) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fetch->isDone() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // This must be EXPECT, since ASSERT returns without a value and the function has to return a
    // reference. That reference points into the caller's fetch, which must stay alive while it is
    // used.
    EXPECT_TRUE(fetch->isDone()) << fetch->url();
    return *fetch;
}

// Repeatable bytes that need no fixture file. The cast keeps the low eight bits: i = 1 gives 7919
// >> 3 = 989, stored as 221, and i = 2 gives 1979, stored as 187.
std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
    return v;
}

// Returns void because the ASSERT macros need it; a failure leaves only this helper, and the
// calling test goes on. Entry names must not be empty, since back() is called on them.
void makeZip(const fs::path& file,
             const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& entries) {
    int err = 0;
    zip_t* za = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr) << err;
    for (const auto& [name, data] : entries) {
        // A name ending in a slash becomes a folder entry and its data is ignored.
        if (name.back() == '/') {
            ASSERT_GE(zip_dir_add(za, name.c_str(), ZIP_FL_ENC_UTF_8), 0);
            continue;
        }
        // The final 0 tells libzip not to free the buffer, which still belongs to the vector in
        // `entries`.
        zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
        ASSERT_NE(src, nullptr);
        ASSERT_GE(zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8), 0);
    }
    ASSERT_EQ(zip_close(za), 0);  // the buffers are read here, so `entries` must still be alive
}

class UrlFetchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        makeZip(archive, {{"assets/", {}},
                          {"assets/targets/big.dat", big},  // larger than one read chunk
                          {"assets/with space/small.txt", {'h', 'i'}},
                          {"assets/empty.dat", {}}});
        writeText(plain, "plain bytes");
    }

    // `dir` must stay declared first: members are initialized in declaration order, and both paths
    // below are built from it.
    TempDir dir;
    const std::vector<std::uint8_t> big = pattern(700 * 1024);
    const std::string archive = (dir / "app.obb").string();
    const std::string plain = (dir / "plain file.txt").string();
};

TEST_F(UrlFetchTest, ReadsZipEntriesAndFiles) {
    struct Case {
        std::string url;
        std::vector<std::uint8_t> expected;
    };
    // Only the space is escaped by hand here, so this form must be decoded to reach the same file
    // as the literal path in `plain`.
    const std::string plainEncoded = (dir / "plain%20file.txt").string();
    const std::vector<std::uint8_t> plainBytes{'p', 'l', 'a', 'i', 'n', ' ', 'b', 'y', 't', 'e', 's'};
    const Case cases[] = {
        {"jar:file://" + archive + "!/assets/targets/big.dat", big},
        {"jar:file:" + archive + "!/assets/targets/big.dat", big},
        {"jar:file://" + archive + "!/assets/with%20space/small.txt", {'h', 'i'}},
        {"jar:file://" + archive + "!/assets/empty.dat", {}},
        {"file://" + plainEncoded, plainBytes},
        {"file:" + plain, plainBytes},  // unencoded spaces are taken literally
        {"FILE://localhost" + plainEncoded, plainBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto fetch = UrlFetch::start(c.url);
        // url() gives back the address as it was passed in, not a decoded or normalized form.
        EXPECT_EQ(fetch->url(), c.url);
        const UrlFetch& done = finish(fetch);
        EXPECT_EQ(done.error(), "");
        EXPECT_EQ(done.bytes(), c.expected);
    }
}

TEST_F(UrlFetchTest, ReportsWhatWentWrong) {
    writeText(dir / "notzip.obb", "this is not a zip archive, just text");
    const std::string notZip = (dir / "notzip.obb").string();
    const std::string missing = (dir / "missing.obb").string();
    // Each error is a fragment to be found in the message, not the whole text. The folder entry
    // "assets/" does exist in the archive, yet asking for it counts as not found, because only
    // file entries can be fetched.
    const struct {
        std::string url;
        std::string error;
    } cases[] = {
        {"jar:file://" + archive + "!/assets/nope.dat",
         "entry 'assets/nope.dat' not found in archive '" + archive + "'"},
        {"jar:file://" + archive + "!/assets/", "entry 'assets/' not found in archive '" + archive + "'"},
        {"jar:file://" + archive + "!/", "names no entry"},
        {"jar:file://" + missing + "!/assets/a.dat", "archive '" + missing + "' not found"},
        {"jar:file://" + notZip + "!/assets/a.dat", "'" + notZip + "' is not a zip archive"},
        {"jar:file://" + dir.path().string() + "!/assets/a.dat", "is not a file"},
        {"jar:file://" + archive, "no '!/'"},
        {"jar:http://example.com/a.zip!/x", "must wrap a file: URL"},
        {"file://" + (dir / "missing.txt").string(),
         "file '" + (dir / "missing.txt").string() + "' not found"},
        {"file://" + dir.path().string(), "is a folder"},
        {"file://otherhost/etc/hostname", "remote host 'otherhost'"},
        {"file:relative/path", "no absolute path"},
        {"file:///a%00b", "encoded NUL"},
        {"https://example.com/a.dat", "unsupported URL scheme 'https'"},
        {"/just/a/path", "no scheme"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Even a malformed address yields a fetch object; the refusal arrives through error(), so
        // callers have one place to look.
        auto fetch = UrlFetch::start(c.url);
        const UrlFetch& done = finish(fetch);
        EXPECT_NE(done.error().find(c.error), std::string::npos) << done.error();
        EXPECT_TRUE(done.bytes().empty());
    }
}

TEST_F(UrlFetchTest, DestroyingAnUnfinishedFetchIsSafe) {
    for (int i = 0; i < 20; ++i) {
        auto fetch = UrlFetch::start("jar:file://" + archive + "!/assets/targets/big.dat");
        // Destroys the fetch straight after the start, so the worker may be anywhere in its read.
        // Repeating it 20 times varies that timing; the test passes by neither crashing nor
        // hanging.
        fetch.reset();
    }
}

// The URLs the host builds must lead to the assets, even from folders whose names need escaping.
std::vector<std::string> folderListing(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code, a folder that does not exist gives an empty list instead of an
    // exception, which the checks for refused and dropped fetches rely on. Sorting is needed
    // because directory order is unspecified.
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Streamed into a file: nothing is kept in memory, the folder is made once the entry is found, and
// the target appears only on commit, whole. Too large, missing or dropped: no file and no temp file.
TEST_F(UrlFetchTest, StreamsIntoAFileThatOnlyACommitPutsInPlace) {
    const std::string entry = "jar:file://" + archive + "!/assets/targets/big.dat";
    const fs::path target = dir / "data/targets/big.dat";
    {
        // The cap equals the entry's size, 716800 bytes, and is accepted: the limit is inclusive.
        // The first refused case below sets it one byte lower.
        auto fetch = UrlFetch::startToFile(entry, target.string(), big.size());
        finish(fetch);
        ASSERT_EQ(fetch->error(), "");
        EXPECT_TRUE(fetch->bytes().empty());
        EXPECT_FALSE(fs::exists(target));
        ASSERT_EQ(folderListing(dir / "data/targets").size(), 1u);  // the temp file, whole and synced
        EXPECT_EQ(fetch->commit(), "");
    }
    // Checked after the fetch is destroyed: the committed file outlives it, and the temp file is
    // gone from the folder.
    EXPECT_EQ(folderListing(dir / "data/targets"), std::vector<std::string>{"big.dat"});
    const std::string text = testing::readText(target);
    EXPECT_EQ(std::vector<std::uint8_t>(text.begin(), text.end()), big);

    struct Case {
        std::string url;
        std::uint64_t cap;
        std::string error;
    };
    const Case refused[] = {
        {entry, big.size() - 1, "holds " + std::to_string(big.size()) + " bytes, more than the " +
                                    std::to_string(big.size() - 1) + " allowed"},
        {"file://" + plain, 4, "holds 11 bytes, more than the 4 allowed"},
        {"jar:file://" + archive + "!/assets/targets/none.dat", 1000, "entry 'assets/targets/none.dat' not found"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.url);
        const fs::path other = dir / "other/targets/x.dat";
        auto fetch = UrlFetch::startToFile(c.url, other.string(), c.cap);
        finish(fetch);
        EXPECT_NE(fetch->error().find(c.error), std::string::npos) << fetch->error();
        // commit() after a failed fetch must report an error and leave the target absent, so a
        // caller that forgets to check error() still gets no partial file.
        EXPECT_NE(fetch->commit(), "");
        EXPECT_TRUE(folderListing(dir / "other/targets").empty());
        EXPECT_FALSE(fs::exists(other));
    }
    {
        // This fetch succeeds but is never committed, so its temp file has to be removed by the
        // destructor at the closing brace.
        auto fetch = UrlFetch::startToFile(entry, (dir / "dropped/big.dat").string(), big.size());
        finish(fetch);
    }
    EXPECT_TRUE(folderListing(dir / "dropped").empty());
}

TEST(PlatformFactsFetch, StreamingAssetsUrlsReachTheAssets) {
    TempDir dir;
    // The name holds characters with a meaning in URLs: '%' starts an escape, '#' a fragment, and
    // '!' is half of the archive separator. The facts must escape them and the fetch must decode
    // them again for the paths to meet.
    const fs::path root = dir / "odd 100%! #dir";
    fs::create_directories(root / "assets/streaming/targets");
    writeText(root / "assets/streaming/targets/a.dat", "desktop");
    const std::vector<std::uint8_t> androidBytes{'a', 'p', 'k'};
    makeZip(root / "main.obb", {{"assets/targets/a.dat", androidBytes}});

    // Desktop is given the assets folder and adds "streaming" to it. Android gets no assets path,
    // since its assets lie inside the package.
    const auto desktop = makePlatformFacts("desktop", "", (root / "assets").string(), "/data");
    const auto android = makePlatformFacts("android", (root / "main.obb").string(), "", "/data");
    ASSERT_TRUE(desktop && android);
    const std::pair<PlatformFacts, std::string> cases[] = {{*desktop, "desktop"}, {*android, "apk"}};
    for (const auto& [facts, expected] : cases) {
        SCOPED_TRACE(facts.streamingAssetsUrl);
        // The same suffix serves both profiles: it leads to assets/streaming/targets/a.dat on disk
        // for desktop and to the entry assets/targets/a.dat in main.obb for android. The differing
        // contents show which source was read.
        auto fetch = UrlFetch::start(facts.streamingAssetsUrl + "/targets/a.dat");
        const UrlFetch& done = finish(fetch);
        EXPECT_EQ(done.error(), "");
        EXPECT_EQ(std::string(done.bytes().begin(), done.bytes().end()), expected);
    }
}

}  // namespace
}  // namespace sk::services
