#pragma once
// The display layer's side of every GC: its private record (composite clip and the
// function reduced to an AND and XOR pair), the GC procedures that keep it, the choice
// of drawing procedures at validation, and the tables that turn the sixteen X functions
// into GDI raster operations.

#include <array>
#include <cstdint>

#include <X11/Xwindows.h>

struct DrawableHeader;
struct GcDrawingProcedures;
struct GcRecord;
struct Region;
struct ScreenRecord;
enum class ClipKind : std::uint32_t;

/// One per GC, in the GC private slot `gcPrivateIndex`.
struct GdiGcPrivate {
    std::uint8_t reducedOp = 0;  // GXcopy, GXxor, GXand, GXor, or GXset for any other
    bool oneRect = false;        // the composite clip is exactly one rectangle
    std::uint32_t flags = 0;
    Region* compositeClip = nullptr;  // drawable-absolute
    std::uint32_t xorMask = 0;
    std::uint32_t andMask = 0;
};
/// Lets the area copies report exposures.
constexpr std::uint32_t ExposeOnCopyFlag = 0x1;
/// The composite clip belongs to the record.
constexpr std::uint32_t OwnsCompositeClipFlag = 0x2;

/// Once a generation: a window and a GC private index; the GC slot gets room for a whole
/// GdiGcPrivate on the screen. False when the room cannot be had.
bool ReserveGdiPrivateSlots(ScreenRecord& screen, int* windowIndexOut, int* gcIndexOut);
GdiGcPrivate& GdiGcPrivateOf(GcRecord& gc);

// The raster-operation tables, indexed by the X function.
extern const std::array<int, 16> AluToBinaryRopTable;
extern const std::array<DWORD, 16> SourceRops;
extern const std::array<DWORD, 16> InvertedSourceRops;
extern const std::array<DWORD, 16> PatternRops;
extern const std::array<DWORD, 16> InvertedPatternRops;
extern const std::array<DWORD, 16> SelfCopyRops;
extern const std::array<DWORD, 16> ZeroPixelRops;
extern const std::array<DWORD, 16> OnesPixelRops;
extern const std::array<DWORD, 16> PatternMaskedSourceRops;
extern const std::array<DWORD, 16> PatternMaskedZeroRops;
extern const std::array<DWORD, 16> PatternMaskedOnesRops;
extern const std::array<DWORD, 16> SourceMaskedPatternRops;
extern const std::array<DWORD, 16> SourceMaskedZeroRops;
extern const std::array<DWORD, 16> SourceMaskedOnesRops;

/// destination = (destination AND and) XOR xor performs the function under the plane
/// mask; the answer is the reduced function.
int ReduceRasterOp(int function, std::uint32_t foreground, std::uint32_t planeMask,
                   std::uint32_t& andOut, std::uint32_t& xorOut);
int AluToBinaryRop(int function);
DWORD PatternRopFor(int function, bool* needsBrushOut);
/// Filling with one pixel value and no source: 0 and all ones need no brush.
DWORD SolidFillRopFor(int function, bool* needsBrushOut, int depth, std::uint32_t pixel);
/// The pixel with every bit of the depth set, for the depths where GDI knows it (1, 4, 8).
bool IsAllOnesPixel(std::uint32_t pixel, int depth);

GcDrawingProcedures* CopyDrawingProcedures(const GcDrawingProcedures& table);
void FreeDrawingProcedures(GcDrawingProcedures* table);
void ComputeCompositeClip(GcRecord& gc, DrawableHeader& drawable);
/// The shared table that fits the GC, or none.
GcDrawingProcedures* MatchSharedDrawingTable(GcRecord& gc, GdiGcPrivate& own);

// The screen's InitGc slot and the GC procedures.
bool GdiInitGc(GcRecord& gc);
void GdiValidateGc(GcRecord& gc, std::uint32_t changes, DrawableHeader& drawable);
void GdiChangeGcNoop(GcRecord& gc, std::uint32_t mask);
void GdiCopyGcNoop(GcRecord& source, std::uint32_t mask, GcRecord& destination);
void GdiDestroyGc(GcRecord& gc);
void GdiChangeClip(GcRecord& gc, ClipKind kind, void* value, int count);
void GdiDestroyClip(GcRecord& gc);
void GdiCopyClip(GcRecord& destination, GcRecord& source);

/// Whether the plane mask covers every bit of the depth.
bool IsFullPlaneMask(std::uint32_t planeMask, int depth);
