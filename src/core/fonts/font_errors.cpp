// Errors of font requests that finish after their client slept: the handler that would
// have answered them returned long ago. Alone in its file, so that tests can collect them.
#include "core/dispatch.h"
#include "core/fonts/font_layer.h"

void SendFontError(ClientRecord& client, std::uint8_t majorOpcode, std::uint32_t badValue,
                   XError error) {
    SendErrorToClient(client, majorOpcode, 0, badValue, error);
}
