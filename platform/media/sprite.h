// An image source: the rectangle of a picture that an image widget shows, with its pivot and
// its pixels-per-unit scale. Rectangles count pixels from the picture's bottom-left corner.
#pragma once

#include <glm/glm.hpp>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/media/texture.h"

namespace sk::media {

struct Sprite {
    std::shared_ptr<Texture> texture;
    glm::vec4 rect{0.0f};         // x, y, width, height in pixels
    glm::vec2 pivot{0.5f, 0.5f};  // within the rectangle, 0..1; (0, 0) is its bottom-left corner
    float pixelsPerUnit = 100.0f;

    glm::vec2 sizeInUnits() const { return glm::vec2(rect.z, rect.w) / pixelsPerUnit; }

    // Throws std::invalid_argument when the rectangle leaves the picture or the scale is not positive.
    static std::shared_ptr<Sprite> create(std::shared_ptr<Texture> texture, glm::vec4 rect, glm::vec2 pivot,
                                          float pixelsPerUnit) {
        if (!texture) throw std::invalid_argument("an image source needs a picture");
        if (rect.x < 0 || rect.y < 0 || rect.z < 0 || rect.w < 0 ||
            rect.x + rect.z > float(texture->width()) || rect.y + rect.w > float(texture->height()))
            throw std::invalid_argument("the rectangle lies outside the " + std::to_string(texture->width()) +
                                        " x " + std::to_string(texture->height()) + " picture");
        if (!(pixelsPerUnit > 0)) throw std::invalid_argument("pixels per unit must be more than 0");
        auto s = std::make_shared<Sprite>();
        s->texture = std::move(texture);
        s->rect = rect;
        s->pivot = pivot;
        s->pixelsPerUnit = pixelsPerUnit;
        return s;
    }
};

}  // namespace sk::media
