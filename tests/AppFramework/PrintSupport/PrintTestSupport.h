// What the print tests share: a data directory of their own (the PDFs go to its "Prints" folder), the files
// found there, a plain handler of n pages, and a group of canvas children for booklets.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/Visuals/ACanvasNodeSize.h"
#include "AppFramework/PrintSupport/IPrintJobHandler.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/System/OS.h"

namespace printtest {

// Makes a fresh temporary folder the data directory for the test's length.
class ScopedDataDir {
public:
    ScopedDataDir() { OS_SetSystemAppDataDir(m_dir.path()); }
    ~ScopedDataDir() { OS_SetSystemAppDataDir(""); }
    const std::string& path() const { return m_dir.path(); }
    std::string prints() const { return m_dir.path() + "/Prints"; }
    // The names in "Prints" (hidden temporary files too), sorted; empty when the folder is absent.
    std::vector<std::string> printed() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(prints(), error))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    testsupport::ScopedTempDir m_dir;
};

// A document of `pages` pages that draws nothing; landscape when asked.
class PlainHandler : public IPrintJobHandler {
public:
    PlainHandler(const QXString<char>& name, int pages, bool landscape = false, int columns = 1)
        : IPrintJobHandler(name), m_pages(pages), m_landscape(landscape), m_columns(columns) {}
    int GetPageCount() override { return m_pages; }
    int GetNumPreviewCols() override { return m_columns; }
    bool UsesSpecialPrintOp(tSpecialPrintOp op) override {
        return op == kSpecialPrintOpLandscape && m_landscape;
    }
    void RenderPage(IMultipagePrint&, uintptr_t context, const tRect<int>&, int, int, int page) override {
        rendered.push_back(page);
        contexts.push_back(context);
    }
    std::vector<int> rendered;
    std::vector<uintptr_t> contexts;

private:
    int m_pages;
    bool m_landscape;
    int m_columns;
};

// A node of the canvas node's type with a canvas of a given size.
class CanvasChild : public MGroup, public ACanvasNodeSize {
public:
    CanvasChild(int width, int height) : MGroup("Canvas"), m_width(width), m_height(height) {}
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return NodeClasses::ICanvasNode; }
    void GetCanvasSize(int& width, int& height) const override {
        width = m_width;
        height = m_height;
    }

private:
    int m_width;
    int m_height;
};

} // namespace printtest
