#pragma once

#include "form_description.h"

// The window description of Zivozada, with its 24 frame pictures built in.
const forms::FormDescription& zivozadaDescription();
