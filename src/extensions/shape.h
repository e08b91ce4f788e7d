#pragma once
// SHAPE: clients give a window a bounding shape (the window with its border) and a clip
// shape (its inside) built from rectangles, bitmaps and other windows' shapes, and are told
// when they change. The shapes live in the window's optional record, where the window
// tree's regions apply them.

#include <cstdint>

/// The major opcode and the ShapeNotify code of this generation; 0 when SHAPE is absent.
extern std::uint8_t shapeMajorOpcode;
extern std::uint8_t shapeEventBase;

/// Registers SHAPE, except in local-window-manager mode, where it does not exist.
void InitShapeExtension();
