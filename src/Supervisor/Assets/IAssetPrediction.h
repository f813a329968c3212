// IAssetPrediction: the asset downloads that the activities ahead will need, gathered along a predicted path
// in the order they were added, each download object once. `dummy` is passed wherever a prediction is
// required but none is wanted.
#pragma once

#include <cstddef>
#include <list>
#include <map>

#include "Res/Packs/IAssetDownload.h"
#include "Utils/Values/SmartBody.h"

class IAssetPrediction {
public:
    IAssetPrediction() = default;
    virtual ~IAssetPrediction() = default;
    IAssetPrediction(const IAssetPrediction&) = delete;
    IAssetPrediction& operator=(const IAssetPrediction&) = delete;

    // Appends the download unless the same object (identity) was added before; a null download is added
    // once like any other. Answers whether it was added.
    bool Add(const CountedPointer<IAssetDownload>& download);
    void clear();

    const std::list<CountedPointer<IAssetDownload>>& downloads() const noexcept { return m_downloads; }

    static IAssetPrediction dummy;

private:
    std::list<CountedPointer<IAssetDownload>> m_downloads;
    // Position in m_downloads by download object.
    std::map<const IAssetDownload*, size_t> m_index;
};
