// The pages' type scale, in page pixels on the 1080 x 1920 reference. No visible text is smaller
// than kMinimum (about 11 pt on a 390-pt-wide phone).
#pragma once

namespace sk::ui::type {

inline constexpr int kCaption = 36;
inline constexpr int kBody = 40;
inline constexpr int kLabel = 44;
inline constexpr int kHeading = 52;
inline constexpr int kTitle = 64;
inline constexpr int kMinimum = kCaption;

}  // namespace sk::ui::type
