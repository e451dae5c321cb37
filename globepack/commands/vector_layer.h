// A vector file drawn into one slot of a build: added to an overlay as
// light, or painted on the base in a colour.
#pragma once

#include <string>

#include "command_line.h"
#include "image_layout.h"
#include "imaging_options.h"
#include "vector_drawing.h"
#include "vips_helpers.h"

enum class VectorSlot { None, Base, OverlayOne, OverlayTwo };

// What build was asked to draw, as its command line gives it.
struct VectorOptions {
  VectorSlot slot = VectorSlot::None; // None: no vector file given
  VectorRequest request;
  VectorStyle style;
  int burn[3] = {255, 255, 255}; // an overlay's level (burn[0]), or the base's red, green, blue
};

// build's vector options as its command line gives them, each option's
// row filling its field.
struct VectorArguments {
  std::string path, into, layer, where, burn, lineWidth, pointSize, label;
  double maxVertices = 0;
  int labelSize = 0;
  bool greatCircles = false, labelsApart = false, fill = false;
};

// The checks of build's vector options' values; a burn value's meaning
// hangs on the slot it is drawn into (--vector-into's word).
std::string vectorSizeProblem(const OptionValue &value);
std::string burnProblem(const OptionValue &value, const std::string &into);
std::string labelSizeProblem(const OptionValue &value);
std::string maxVerticesProblem(const OptionValue &value);

// What is to be drawn, and how, from the options as given.
VectorOptions vectorOptionsOf(const VectorArguments &given);

// The defaults of --max-vertices (a world's detailed coastlines and borders
// several times over, at 96 bytes a piece of a line well within memory) and
// of --label-size (pixels at the starting view).
const long long DEFAULT_MAX_VERTICES = 4000000;
const int DEFAULT_LABEL_PIXELS = 12;

// The overlay the slot holds otherwise (its image, its grid, or the
// neutral image of an empty slot, which the shapes then replace at
// imaging.maxWidth) with the shapes' light added, in layer's texture space.
StoredImage overlayWithShapes(const StoredImage &under, const VectorShapes &shapes,
                              const VectorOptions &options, int layer,
                              const ImagingOptions &imaging);

// Paints the shapes on the base map (north row first, as readBaseMap reads it).
vips::VImage paintShapesOnBase(const vips::VImage &map, const VectorShapes &shapes,
                               const VectorOptions &options);
