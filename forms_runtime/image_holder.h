#pragma once

#include "pending_picture.h"

#include <memory>
#include <string>

namespace forms {

// A hidden image control: it exists only to carry its decoded picture.
class ImageHolder {
public:
    ImageHolder(std::string name, std::shared_ptr<PendingPicture> picture)
        : name_(std::move(name)), picture_(std::move(picture))
    {
    }

    const std::string& name() const { return name_; }
    // The holder's own picture object, waiting first for its decode if that
    // is still running; a holder whose picture does not decode raises an error.
    PictureRef picture() const;

private:
    std::string name_;
    std::shared_ptr<PendingPicture> picture_;
};

} // namespace forms
