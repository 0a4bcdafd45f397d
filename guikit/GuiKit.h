// The whole GUI kit in one include.
#pragma once

#include "guikit/AnimKnob.h"
#include "guikit/Bitmap.h"
#include "guikit/Control.h"
#include "guikit/DrawContext.h"
#include "guikit/Font.h"
#include "guikit/Frame.h"
#include "guikit/Geometry.h"
#include "guikit/OnOffButton.h"
#include "guikit/ParamDisplay.h"
#include "guikit/PopupMenu.h"
