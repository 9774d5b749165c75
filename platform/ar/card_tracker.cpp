/*
 * Supplies the two things tracking starts from: a tracker object made by a shared module, and the
 * reference cards read from a folder. createCardTracker() settles the module's path, loads it on
 * the first request and keeps its factory function in a process-wide map under a mutex.
 * readCardLibrary() lists and sorts the pictures, reads the printed widths, then checks, decodes
 * and shrinks one picture after another. Refusals in the library become lines in `problems`, so
 * one bad card does not cost the others; a failed module load comes back as nullptr and `error`.
 */
#include "platform/ar/card_tracker.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/media/texture.h"
#include "platform/scene/json_text.h"
#include "platform/services/files.h"

namespace sk::ar {

namespace fs = std::filesystem;

namespace {

constexpr const char* kModuleFile = "libsk_tracker.so";

// SENSORKIT_TRACKER_MODULE, else beside the executable or one folder up (the tests' programs
// sit in build/tests/).
fs::path findModule() {
    // A variable that is set but empty counts as unset. The path is not checked here; a wrong one
    // shows up when dlopen fails on it.
    if (const char* env = std::getenv("SENSORKIT_TRACKER_MODULE"); env != nullptr && *env != '\0') return env;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // Without a slash in the name, dlopen looks along the system's library search path.
    if (ec) return kModuleFile;
    // For a program at build/tests/x this tries build/tests/ first, then build/.
    for (const fs::path& candidate : {exe.parent_path() / kModuleFile, exe.parent_path().parent_path() / kModuleFile})
        if (fs::is_regular_file(candidate, ec)) return candidate;
    // Neither file exists: the path is returned all the same, so that the load error names the
    // place where the module was expected.
    return exe.parent_path() / kModuleFile;
}

}  // namespace

std::unique_ptr<CardTracker> createCardTracker(std::string& error, const fs::path& module) {
    // The module stays loaded for the rest of the run: trackers made by it may outlive any caller.
    static std::mutex lock;
    // Holds only modules that loaded and had the factory, so a failed load is tried again on the
    // next call. The key is the path as given.
    static std::map<fs::path, CreateCardTrackerFn> loaded;
    const fs::path file = module.empty() ? findModule() : module;
    std::lock_guard<std::mutex> guard(lock);
    auto it = loaded.find(file);
    if (it == loaded.end()) {
        // RTLD_NOW resolves the module's functions here, so an unresolved one is reported as a
        // load failure and not met in the middle of a frame. RTLD_LOCAL keeps its symbols from
        // serving libraries loaded later.
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = dlerror();
            error = "card tracker module " + file.string() + " cannot be loaded: " + (why ? why : "unknown reason");
            return nullptr;
        }
        auto create = reinterpret_cast<CreateCardTrackerFn>(dlsym(handle, kCreateCardTrackerSymbol));
        if (create == nullptr) {
            error = "card tracker module " + file.string() + " has no " + kCreateCardTrackerSymbol;
            dlclose(handle);
            return nullptr;
        }
        it = loaded.emplace(file, create).first;
    }
    std::unique_ptr<CardTracker> tracker(it->second());
    if (!tracker) error = "card tracker module " + file.string() + " made no tracker";
    return tracker;
}

namespace {

std::string lowerExtension(const fs::path& p) {
    auto ext = p.extension().string();
    // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes;
    // hence the unsigned char.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

std::string defaultWidthText() {
    char text[32];
    // %g drops trailing zeros, giving "0.18 m" where std::to_string would give 0.180000.
    std::snprintf(text, sizeof text, "%g m", kDefaultPrintedWidth);
    return text;
}

constexpr const char* kWidthsAccepted = "expected a JSON object of card name: printed width in metres, such as "
                                        "{ \"53605\": 0.18 }";

// The printed widths, or nullopt (with a line in `problems`) when widths.json is there but unusable.
std::optional<nlohmann::json> readWidths(const fs::path& dir, std::vector<std::string>& problems, bool& present) {
    const fs::path file = dir / "widths.json";
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link counts as present and is
    // reported as unreadable instead of passing for a library without widths.
    present = fs::exists(fs::symlink_status(file, ec));
    // An empty object, not nullopt: the caller then finds each card unlisted and can name them,
    // while nullopt means that no entry can be looked up at all.
    if (!present) return nlohmann::json::object();
    const std::string where = "card library " + dir.string() + ": widths.json";
    std::string why;
    const auto bytes = services::files::readRegularFile(file.string(), kMaxWidthsFileBytes, why);
    if (!bytes) {
        problems.push_back(where + " cannot be read (" + why + "); " + kWidthsAccepted);
        return std::nullopt;
    }
    scene::JsonRefusal refusal;
    auto doc = scene::parseJsonText({reinterpret_cast<const char*>(bytes->data()), bytes->size()}, refusal);
    if (!doc) {
        problems.push_back(where + " does not parse (at " + refusal.where + ": " + refusal.why + "); " +
                           kWidthsAccepted);
        return std::nullopt;
    }
    if (!doc->is_object()) {
        problems.push_back(where + " holds " + std::string(doc->type_name()) + ", not an object; " + kWidthsAccepted);
        return std::nullopt;
    }
    return doc;
}

// A photo of a card (a phone's 4000 x 3000) is averaged down by a whole factor to at most
// kMaxCardSide a side: the tracker learns its features at a few hundred pixels, and twenty cards
// at full size would hold gigabytes.
void shrinkToCardSide(ReferenceCard& card) {
    // Rounded up, so that the longer side ends within the limit: 4000 gives 5279 / 1280 = 4 and a
    // side of 1000; 1280 gives 1 and stays; 1281 gives 2.
    const int factor = (std::max(card.width, card.height) + kMaxCardSide - 1) / kMaxCardSide;
    if (factor <= 1) return;
    const int w = std::max(1, card.width / factor), h = std::max(1, card.height / factor);
    std::vector<std::uint8_t> out(size_t(w) * size_t(h) * 4);
    const unsigned area = unsigned(factor * factor);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int ch = 0; ch < 4; ++ch) {
                unsigned sum = 0;
                for (int dy = 0; dy < factor; ++dy) {
                    const std::uint8_t* row = &card.rgba[(size_t(y * factor + dy) * size_t(card.width) + size_t(x * factor)) * 4];
                    for (int dx = 0; dx < factor; ++dx) sum += row[size_t(dx) * 4 + size_t(ch)];
                }
                // Half the area is added to round to the nearest value: a sum of 40 over 16 pixels
                // gives 48 / 16 = 3, where plain division gives 2.
                out[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(ch)] = std::uint8_t((sum + area / 2) / area);
            }
    // Size and pixels must change together: the tracker's load() refuses a card whose rgba is not
    // width x height x 4 bytes.
    card.width = w;
    card.height = h;
    card.rgba = std::move(out);
}

}  // namespace

CardLibrary readCardLibrary(const fs::path& dir) {
    CardLibrary lib;
    lib.dir = dir;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        lib.problems.push_back("card library " + dir.string() + " is not a folder");
        return lib;
    }
    std::vector<fs::path> pictures;
    fs::directory_iterator it(dir, ec);
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const auto ext = lowerExtension(it->path());
        if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") pictures.push_back(it->path());
    }
    // A listing that broke off is not used in part, since cards would be missing without a word.
    if (ec) {
        lib.problems.push_back("card library " + dir.string() + " cannot be listed: " + ec.message());
        return lib;
    }
    bool widthsPresent = false;
    auto widths = readWidths(dir, lib.problems, widthsPresent);
    // Directory order is unspecified. Sorting settles which of two pictures with one name is kept
    // (53605.jpg before 53605.png) and which cards fall past the limit, the same on each run.
    std::sort(pictures.begin(), pictures.end());
    std::map<std::string, fs::path> seen;
    std::vector<std::string> unlisted;
    for (const auto& p : pictures) {
        const std::string name = p.stem().string();
        if (const auto dup = seen.find(name); dup != seen.end()) {
            lib.problems.push_back("card " + name + ": " + p.filename().string() + " is left out, " +
                                   dup->second.filename().string() + " in " + dir.string() +
                                   " has the same name (one picture per card name)");
            continue;
        }
        // Entered before the width and decoding checks: a card refused below still blocks a second
        // picture of its name, and still counts as having a picture in the last check.
        seen.emplace(name, p);
        double printed = kDefaultPrintedWidth;
        bool listed = !widths;  // with unusable widths every card takes the default, said once
        if (widths) {
            const auto w = widths->find(name);
            listed = w != widths->end();
            // is_number() has to come first, as get<double>() throws on a string. 10 is accepted;
            // 0 or "0.18" in quotes leaves the card out instead of giving it the default width.
            if (listed && (!w->is_number() || !(w->get<double>() > 0) || w->get<double>() > kMaxPrintedWidth)) {
                std::string found = w->dump();
                // A nested value could be as long as the file; 37 characters and three dots make
                // 40.
                if (found.size() > 40) found = found.substr(0, 37) + "...";
                lib.problems.push_back("card " + name + " (" + p.string() + "): printed width " + found +
                                       " in widths.json is not a number of metres above 0 and at most " +
                                       std::to_string(int(kMaxPrintedWidth)));
                continue;
            }
            if (listed) printed = w->get<double>();
        }
        // The tracker follows at most kMaxCards; pictures past them are not even decoded.
        if (lib.cards.size() == size_t(CardTracker::kMaxCards)) {
            lib.problems.push_back("card " + name + " (" + p.string() + "): no more than " +
                                   std::to_string(CardTracker::kMaxCards) + " cards are tracked at once; left out");
            continue;
        }
        std::string why;
        auto tex = media::Texture::loadDecoded(p, why);
        if (!tex) {
            lib.problems.push_back("card " + name + ": " + why);
            continue;
        }
        ReferenceCard card{name, p.string(), tex->width(), tex->height(), std::move(tex->pixels()), printed};
        // The printed width stays as it is: it belongs to the whole picture, and the tracker
        // divides it by the reduced pixel width, such as 0.18 / 1000 metres per pixel.
        shrinkToCardSide(card);
        lib.cards.push_back(std::move(card));
        // Noted only once the card is in, so the summary below names no card that was left out.
        if (!listed) unlisted.push_back(name);
    }
    if (!widths) {
        lib.problems.push_back("card library " + dir.string() + ": every card takes the printed width " +
                               defaultWidthText());
    } else if (!unlisted.empty()) {
        std::string names;
        // Twelve unlisted cards give ten names "and 2 more".
        for (size_t i = 0; i < unlisted.size() && i < 10; ++i) names += (i == 0 ? "" : ", ") + unlisted[i];
        if (unlisted.size() > 10) names += " and " + std::to_string(unlisted.size() - 10) + " more";
        lib.problems.push_back("card library " + dir.string() + ": " +
                               (widthsPresent ? "widths.json lists no printed width for " + names
                                              : "no widths.json, so " + names) +
                               (widthsPresent ? "; taking " : " take ") +
                               defaultWidthText());
    }
    // The check the other way round finds entries with a mistyped name or a picture since removed.
    // Without a widths.json the object is empty and nothing is reported.
    if (widths)
        for (const auto& [name, _] : widths->items())
            if (seen.find(name) == seen.end())
                lib.problems.push_back("card " + name + ": widths.json lists it, but " + dir.string() +
                                       " has no picture " + name + ".png, .jpg or .jpeg");
    return lib;
}

}  // namespace sk::ar
