// A stack of loaded Gerber layers painted into one picture: each layer in
// its own colour and opacity, in the order given, over a background, all in
// one frame. PNGs are painted and written band by band, so the picture may
// be larger than one Cairo surface; SVG and PDF are painted as vectors.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "layerstyle.h"
#include "load_report.h"
#include "pngstream.h"
#include "tooling.h"

struct StackLayer {
    std::string file;
    LayerIdentity identity;
    int32_t unit = 0;  // DRAWING_UNIT_* of the drawing, or as the file declares it
    LayerStyle style;
    std::unique_ptr<EngineDrawingHolder> drawing;
    double mmPerUnit = 25.4;  // millimetres per drawing unit
    std::vector<FileWarning> warnings;  // of its load, printed once the picture is written
    time_t modified = 0;  // the file's modification time when it was loaded, or 0
};

// What lies in the picture and at what size: the frame (millimetres) is
// fitted exactly into width x height pixels.
struct StackView {
    double frame[4] = {0, 0, 0, 0};  // minX, minY, maxX, maxY in mm
    int32_t width = 0, height = 0;
    bool mirror = false;     // the bottom view: left and right swapped
    bool antialias = false;
    uint32_t background = 0;  // 0xRRGGBB
};

// The extent of every layer together, in millimetres; false when no layer
// has one.
bool StackExtent(const std::vector<StackLayer>& layers, double extent[4]);

// The band and tile size of a banded render: GBRTOOL_TILE=N paints tiles of
// at most N x N pixels (for tests); by default a band is as tall as a few
// million pixels of the picture's width allow, in tiles Cairo can hold
// (with the margin each is painted with).
struct TileSize {
    int32_t columns, rows;
};
TileSize TileSizeFor(int32_t width, int32_t height);

// Paints the stack band by band into png (Begin to Finish). Returns 1, or
// the engine's failing status (negative) with error set, or 0 when the
// PNG could not be written (png.error()).
int32_t PaintStackPng(std::vector<StackLayer>& layers, const StackView& view, PngStream& png, std::string& error);

enum class VectorFormat { kSvg, kPdf };

// What a vector page (SVG, PDF) of these drawings may hold: 1 when it stays
// within what their inputs allow (DrawingHandle 876), at the bytes Cairo
// writes for an object at the least; else kStatusOutputBudget. Drawings no
// load made are not bounded.
int32_t CheckPageSize(const std::vector<DrawingHandle*>& drawings);

// Paints the stack as vectors into output ("-": standard output). The page
// is first held to the painting budget of a PNG of view's pixels, as the PNG
// is, and to CheckPageSize. With
// physical true the page has the frame's physical size (SVG in mm or in, by
// unit; PDF in points) and the drawing units' own scale; else the page is
// width x height units of one pixel each. Recolours the layers' objects.
// Returns 1 or a failing status with error set.
int32_t PaintStackVector(std::vector<StackLayer>& layers, const StackView& view, VectorFormat format,
                         const std::string& output, bool physical, int32_t unit, std::string& error);
