#include "image_holder.h"

#include "runtime.h"

namespace forms {

PictureRef ImageHolder::picture() const
{
    if (!picture_)
        raiseError(errors::invalidPicture, name_ + " carries no picture");
    return picture_;
}

} // namespace forms
