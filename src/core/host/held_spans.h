#pragma once
// Spans that the wide-line and polygon code keeps for a following request of the same
// kind (see continueSpanBatch): the dispatcher has them drawn whenever anything else is
// about to happen.

/// Draws the held spans on the drawable, with the GC and pixel they were made for.
void FlushHeldSpans();
