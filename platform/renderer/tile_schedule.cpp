#include "platform/renderer/tile_schedule.h"

#include <algorithm>

namespace zosl::render {

TileSchedule::TileSchedule(int width, int height, int tileSize, int threads)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), tile_(std::max(tileSize, 1)),
      tilesX_((width_ + tile_ - 1) / tile_), tilesY_((height_ + tile_ - 1) / tile_), bandRows_(tile_) {
    const int tiles = tileCount();
    const int wanted = unitsPerThread * std::max(threads, 1);
    if (tiles > 0 && tiles < wanted) {
        // Whole rows per band; a band count that does not divide the tile
        // height leaves the last band short, never a row uncovered.
        int bands = std::min(tile_, (wanted + tiles - 1) / tiles);
        bandRows_ = (tile_ + bands - 1) / bands;
        bandsPerTile_ = (tile_ + bandRows_ - 1) / bandRows_;
    }
}

TileSchedule::Unit TileSchedule::unit(int index) const {
    Unit u;
    u.tile = index / bandsPerTile_;
    const int band = index % bandsPerTile_;
    const int tx = u.tile % tilesX_, ty = u.tile / tilesX_;
    u.x0 = tx * tile_;
    u.x1 = std::min(u.x0 + tile_, width_);
    const int tileTop = ty * tile_, tileBottom = std::min(tileTop + tile_, height_);
    u.y0 = std::min(tileTop + band * bandRows_, tileBottom);
    u.y1 = std::min(u.y0 + bandRows_, tileBottom);
    return u;
}

} // namespace zosl::render
