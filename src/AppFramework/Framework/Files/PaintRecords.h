// The stored form of pens and brushes in node records. Writers write the layout of the current runtime
// format; readers take the file's format version. A reader given a null pen or brush allocates one with new
// (the caller owns it) when the record holds one; a record that holds none returns null and leaves the given
// one as it was. A stream error throws the stream's IException; fields read before it are already in the
// destination.
#pragma once

#include "AppFramework/GRAPHICS/Geometry/IGeoPath2d.h"
#include "AppFramework/GRAPHICS/Paint/IPenAttributes.h"
#include "Utils/Storage/Storage.h"

void writeFrameAttributes(const IPenAttributes* pen, Storage& out);
IPenAttributes* readFrameAttributes(IPenAttributes* pen, Storage& in, int version);
void writeFillAttributes(const IBrushAttributes* brush, Storage& out);
IBrushAttributes* readFillAttributes(IBrushAttributes* brush, Storage& in, int version);

class FileBase;
// A path record in the layout of the file being read (null: a stream outside a scene file); see
// IGeoPath2d::Read.
bool readGeoPath(IGeoPath2d& path, const FileBase* file, Storage& in);
