// Fuzz target: scripted-session text run line by line through the driver on the main menu.
// Lines that only spend time (frames and wait beyond 30 frames, restart) are skipped so that an
// input stays fast; everything else runs as a tour would run it.
#include <memory>
#include <sstream>
#include <string>

#include "fuzz_common.h"
#include "platform/host/headless/commands.h"
#include "platform/host/headless/driver.h"

namespace {

bool slow(const std::string& line) {
    std::vector<std::string> w;
    std::string error;
    if (!sk::host::tokenize(line, w, error) || w.empty()) return false;
    if (w[0] == "restart" || w[0] == "screenshot") return true;
    if ((w[0] == "frames" || w[0] == "wait") && w.size() > 1) {
        double n = 0;
        return !sk::host::parseDouble(w[1], n) || n > 0.5;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    sk::host::AppSession& session = sk::fuzz::appSession("Hauptmeneue");
    std::ostringstream out;
    sk::host::Driver driver(session, out);
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::string line;
    for (int n = 1; std::getline(in, line) && n <= 64; ++n)
        if (!slow(line)) driver.run(line, n);
    return 0;
}
