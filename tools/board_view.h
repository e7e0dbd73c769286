// A board as a person holding it sees it from one side: the substrate cut
// to the board's shape, copper under the solder mask tinted by it, copper in
// the mask's openings in its finish colour, the mask sheet, the silkscreen
// (not on exposed pads), and the holes through everything. Each layer's
// artwork is a coverage that the colours are composed from, so the picture
// is true to the artwork at any size.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "board_outline.h"
#include "layer_id.h"
#include "pngstream.h"
#include "stack.h"

// What a layer is in the board view.
enum class BoardPart { kCopper, kSolderMask, kSilkscreen, kDrill };

struct BoardColours {
    uint32_t substrate = 0xB59B60;  // FR4 laminate, 0xRRGGBB
    uint32_t copper = 0xC07838;     // copper as it shows through the mask
    uint32_t finish = 0xD8B04C;     // the plating of exposed copper (gold)
    uint32_t mask = 0x12622E;       // the solder mask sheet
    double maskOpacity = 0.82;      // how much of what lies below the mask hides
    uint32_t silk = 0xF4F4F0;       // the silkscreen ink
    uint32_t background = 0xFFFFFF; // outside the board and through the holes
};

struct BoardPlan {
    // The loaded layers in painting order (copper, mask, silkscreen,
    // drills), each with its part and identity.
    std::vector<StackLayer> layers;
    std::vector<BoardPart> parts;
    std::vector<LayerIdentity> identities;
    // The board's shape in millimetres: contours filled by the even-odd
    // rule (board, cut-outs, islands); never empty.
    std::vector<OutlineContour> shape;
    BoardSide side = BoardSide::kTop;
    BoardColours colours;
    // The side's mask layer drew nothing: a sheet over the whole board,
    // open nowhere.
    bool maskWithoutOpenings = false;

    // Whether the side has a mask sheet.
    bool HasMask() const;
};

// The name a layer's group has in a vector page ("top-copper",
// "bottom-soldermask", "drill-1") and its class ("copper top",
// "drill plated").
std::string BoardLayerId(const BoardPlan& plan, size_t layer);
std::string BoardLayerClass(const BoardPlan& plan, size_t layer);

// Adds the board's shape to cr's path, in the device pixels of the view
// (cr's own transform applying on top), with the even-odd fill rule set.
void AddBoardShapePath(cairo_t* cr, const BoardPlan& plan, const StackView& view);

// Paints the board band by band into png (Begin to Finish), at the view's
// size and frame (millimetres). Returns 1, the engine's failing status
// (negative) with error naming the file, or 0 when the PNG could not be
// written (png.error()).
int32_t PaintBoardPng(BoardPlan& plan, const StackView& view, PngStream& png, std::string& error);

// Writes the board as an SVG or PDF page of the frame's physical size,
// vectors throughout, each layer a group of its own (SVG: with an id and a
// class). Returns 1 or a failing status with error set (kStatusOpenFailed,
// kStatusWriteFailed: error is the reason, else the file).
int32_t PaintBoardVector(BoardPlan& plan, const StackView& view, VectorFormat format, const std::string& output,
                         std::string& error);
