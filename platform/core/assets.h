// The content folder. Scene files name pictures, skins, models and sounds by a path relative to
// it; such a path can never leave the folder. Loaded assets are cached for the whole run.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

namespace sk {

class Assets {
public:
    explicit Assets(std::filesystem::path root) : root_(std::move(root)) {}
    const std::filesystem::path& root() const { return root_; }

    // The file behind a relative asset path; refuses absolute paths and ".." steps.
    std::optional<std::filesystem::path> resolve(const std::string& relative, std::string& error) const;

    // T provides `static std::shared_ptr<T> load(const std::filesystem::path&, std::string& error)`.
    template <class T>
    std::shared_ptr<T> get(const std::string& relative, std::string& error) {
        const std::string key = std::string(typeid(T).name()) + '\n' + relative;
        if (auto it = cache_.find(key); it != cache_.end()) return std::static_pointer_cast<T>(it->second);
        auto file = resolve(relative, error);
        if (!file) return nullptr;
        auto asset = T::load(*file, error);
        if (asset) cache_[key] = asset;
        return asset;
    }

private:
    std::filesystem::path root_;
    std::map<std::string, std::shared_ptr<void>> cache_;
};

}  // namespace sk
