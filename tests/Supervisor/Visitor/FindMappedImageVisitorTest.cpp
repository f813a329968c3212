/*
 * Checks how image names are gathered from an asset descriptor. The visitor is tried first on bare
 * names, to fix which endings count as images, and then on a descriptor whose file lists mix
 * images with other files. Matching names collect in m_imageNames, a set, so a name found in
 * several lists is kept once.
 */
#include <gtest/gtest.h>

#include "Res/Assets/IAssetDesc.h"
#include "Supervisor/Visitor/FindMappedImageVisitor.h"
#include "Utils/Files/FileVer.h"

namespace findmappedimagevisitortest {

TEST(FindMappedImageVisitor, KnownExtensionsOnlyInTheirListedSpellings) {
    FindMappedImageVisitor visitor;
    // Matching looks at the end of the name, so a bare ".pal" and a name with a folder both pass.
    // Plain "e.tif" passes without ".cmp", while "a.png" and "b.tiff" do not.
    const char* images[] = {"a.png.cmp", "b.pal",     ".pal",      "c.tiff.cmp",    "d.TIFF.cmp",
                            "e.tif",     "f.TIF",     "g.tif.cmp", "h.TIF.cmp",     "i.PNG.cmp",
                            "j.jpg.cmp", "k.JPG.cmp", "l.gif.cmp", "m.GIF.cmp",     "n.bmp.cmp",
                            "o.BMP.cmp", "p.psd.cmp", "q.PSD.cmp", "dir\\r.png.cmp"};
    // Case counts as listed: "l.Tif" and "d.Png.cmp" fail although their all-lower and all-upper
    // forms pass, and a trailing space spoils "j.tif ".
    const char* others[] = {"a.png",     "b.tiff", "c.tif.CMP", "d.Png.cmp", "e.PAL", "f.pal.cmp",
                            "g.TIFF",    "h.jpg",  "i.cmp",     "pal",       "",      "j.tif ",
                            "k.tiff.cm", "l.Tif",  "m.psd",     "tif",       "n.gif"};
    for (const char* name : images)
        EXPECT_TRUE(visitor.containsKnownExtension(name)) << name;
    for (const char* name : others)
        EXPECT_FALSE(visitor.containsKnownExtension(name)) << name;
}

// Each name gets the same version numbers, as only names matter here; an empty list gives an empty
// registry.
FileVerRegistry registryOf(std::initializer_list<const char*> names) {
    FileVerRegistry files;
    for (const char* name : names)
        files.addOrUpdateEntry(FileVer(name, 1, 0));
    return files;
}

TEST(FindMappedImageVisitor, CollectsImageNamesOfEveryFileListOfADescriptor) {
    CountedPointer<IAssetDesc> desc(new IAssetDesc("Proj.Lesson", 0, KeyAssetFile::kScriptClass));
    desc->m_fileLists["a"] = registryOf({"x.png.cmp", "script.cls", "y.pal"});
    desc->m_fileLists["b"] = registryOf({"x.png.cmp", "z.TIF"});
    desc->m_fileLists["c"] = registryOf({});

    FindMappedImageVisitor visitor;
    std::set<void*> visited;
    desc->Accept(&visitor, visited);
    // Five entries give three names: "x.png.cmp" is in both lists and "script.cls" is no image.
    EXPECT_EQ(visitor.m_imageNames, (std::set<QXString<char>>{"x.png.cmp", "y.pal", "z.TIF"}));

    // No descriptor, or a visitor that has stopped, adds nothing.
    FindMappedImageVisitor stopped;
    stopped.markDone();
    EXPECT_FALSE(stopped.VisitAssetDesc(desc.get()));
    // Null gives false here but true for the fresh visitor below, so the answer follows the flag
    // and not the missing descriptor.
    EXPECT_TRUE(stopped.VisitAssetDesc(nullptr) == false && stopped.m_imageNames.empty());
    FindMappedImageVisitor fresh;
    EXPECT_TRUE(fresh.VisitAssetDesc(nullptr));
    EXPECT_TRUE(fresh.m_imageNames.empty());
    fresh.processFileVerList(FileVerRegistry());
    EXPECT_TRUE(fresh.m_imageNames.empty());
}

} // namespace findmappedimagevisitortest
