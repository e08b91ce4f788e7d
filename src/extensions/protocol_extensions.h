#pragma once

/// Registers the protocol extensions in their fixed order, which fixes their major
/// opcodes; once per generation, after the screens exist.
void InitProtocolExtensions();
