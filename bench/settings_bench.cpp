// Settings latency: one changed value saved to the settings file (an SQLite transaction).
#include <benchmark/benchmark.h>

#include "bench_temp_dir.h"
#include "platform/core/log.h"
#include "platform/services/settings_store.h"

namespace sk::bench {
namespace {

void SettingsSetIntAndSave(benchmark::State& state) {
    ScratchDir dir("settings");
    Log log;
    auto store = services::SettingsStore::open(dir / "settings.sqlite3", log);
    if (!store->isPersistent()) {
        state.SkipWithError("no settings file could be used");
        return;
    }
    int value = 0;
    for (auto _ : state) {
        store->setInt("volume", ++value);
        if (!store->save()) {
            state.SkipWithError("save failed");
            break;
        }
    }
}

BENCHMARK(SettingsSetIntAndSave)->UseRealTime()->Unit(benchmark::kMicrosecond);  // I/O-bound: wall time

}  // namespace
}  // namespace sk::bench
