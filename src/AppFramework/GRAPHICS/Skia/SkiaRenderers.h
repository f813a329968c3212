// The 2-D drawer and the font renderer of the Cairo back end, each in a header of its own; their drawing lands on
// the canvas's Cairo image.
#pragma once

#include "AppFramework/GRAPHICS/Skia/IPrimitiveRenderer2d_Skia.h"
#include "AppFramework/GRAPHICS/Skia/IPrimitiveRendererFont_Skia.h"
