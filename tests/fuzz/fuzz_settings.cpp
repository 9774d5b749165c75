// Fuzz target: the settings store opening a file of any content, then reading, writing and
// saving the language as the main menu does.
#include "fuzz_common.h"
#include "platform/services/settings_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const auto dir = sk::fuzz::scratch() / "settings";
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir, ec);
    const auto file = dir / "settings.sqlite3";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    sk::Log log;
    auto store = sk::services::SettingsStore::open(file, log);
    const int before = store->getInt("Sprache");
    store->setInt("Sprache", before == 1 ? 2 : 1);
    store->save();
    return 0;
}
