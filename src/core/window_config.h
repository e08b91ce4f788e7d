#pragma once
// Changing a window's place in the tree: position, size and border width, stacking among
// its siblings, the children's gravity after a resize, and the move to another parent.

#include <cstdint>
#include <span>

#include "core/validation.h"
#include "core/xerror.h"

struct ClientRecord;
struct WindowRecord;

// The configure value-mask bits.
constexpr std::uint32_t ConfigureXBit = 0x1;
constexpr std::uint32_t ConfigureYBit = 0x2;
constexpr std::uint32_t ConfigureWidthBit = 0x4;
constexpr std::uint32_t ConfigureHeightBit = 0x8;
constexpr std::uint32_t ConfigureBorderWidthBit = 0x10;
constexpr std::uint32_t ConfigureSiblingBit = 0x20;
constexpr std::uint32_t ConfigureStackModeBit = 0x40;

/// The core of ConfigureWindow; all value checks come before anything changes.
XError ReconfigureWindow(WindowRecord& window, std::uint32_t mask,
                         std::span<const std::uint32_t> values, ClientRecord& client);
/// The window that will be directly below the window, or none for the bottom.
WindowRecord* ChooseStackPosition(WindowRecord& window, WindowRecord* sibling, int x, int y,
                                  int width, int height, int stackMode);
/// Answers the highest window whose stacking changed.
WindowRecord* RelinkInStack(WindowRecord& window, WindowRecord* next);
void ApplyStackChange(WindowRecord& window, WindowRecord* next, ValidationKind kind);
/// direction 0 RaiseLowest, 1 LowerHighest.
XError CirculateChildren(WindowRecord& parent, int direction, ClientRecord& client);
void ApplyGravity(int x, int y, int oldX, int oldY, int dw, int dh, unsigned gravity, int& outX,
                  int& outY);
void MoveChildrenByGravity(WindowRecord& window, int dx, int dy, int dw, int dh);
XError ReparentXWindow(WindowRecord& window, WindowRecord& newParent, int x, int y,
                       ClientRecord& client);
