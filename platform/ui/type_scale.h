// The pages' type scale, in page pixels on the 1080 x 1920 reference. kCaption is the smallest size
// any visible text may have: about 11 pt on a 390-pt-wide phone.
#pragma once

namespace sk::ui::type {

inline constexpr int kCaption = 36;
inline constexpr int kBody = 40;
inline constexpr int kLabel = 44;    // buttons, toggles
inline constexpr int kHeading = 52;  // panel titles
inline constexpr int kTitle = 64;    // page titles
inline constexpr int kMinimum = kCaption;

}  // namespace sk::ui::type
