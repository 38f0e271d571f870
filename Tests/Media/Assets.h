// A movie loaded for a test, which fails (and gives null) when it cannot be.
#pragma once

#include <Media/Asset.h>

#include <gtest/gtest.h>

#include <filesystem>

inline media::AssetPtr loadAsset(const std::filesystem::path& path) {
    auto asset = media::Asset::load(path.string());
    EXPECT_TRUE(asset.ok()) << (asset.ok() ? "" : asset.error().text);
    return asset.ok() ? *asset : nullptr;
}
