#pragma once

#include "picture.h"

#include <string>

namespace forms {

// A hidden image control: it exists only to carry its decoded picture.
class ImageHolder {
public:
    ImageHolder(std::string name, PictureRef picture) : name_(std::move(name)), picture_(std::move(picture)) {}

    const std::string& name() const { return name_; }
    // The holder's own picture object; a holder without one raises an error.
    PictureRef picture() const;

private:
    std::string name_;
    PictureRef picture_;
};

} // namespace forms
