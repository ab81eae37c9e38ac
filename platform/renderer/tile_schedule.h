#pragma once
// How a picture is cut into work for the render threads. Tiles have the size
// the scene asks for; when there are too few of them to keep every thread busy
// to the end, each tile is also cut into bands of rows, so that the last
// pieces of work are small and no core waits long for another to finish.
namespace zosl::render {

class TileSchedule {
public:
    // One piece of work: a band of rows of one tile, [x0, x1) x [y0, y1).
    // The bottom tiles may be shorter than their bands: such units are empty.
    struct Unit {
        int tile;
        int x0, y0, x1, y1;
    };

    TileSchedule(int width, int height, int tileSize, int threads);

    int tileCount() const { return tilesX_ * tilesY_; }
    int unitCount() const { return tileCount() * bandsPerTile_; }
    int bandsPerTile() const { return bandsPerTile_; }
    Unit unit(int index) const;

    // Pieces of work per thread below which tiles are cut into bands.
    static constexpr int unitsPerThread = 64;

private:
    int width_, height_, tile_;
    int tilesX_, tilesY_;
    int bandsPerTile_ = 1;
    int bandRows_;
};

} // namespace zosl::render
