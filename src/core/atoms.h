#pragma once
// Atoms: server-wide numbers for names. Buckets of the name's fingerprint find a name; an
// array indexed by number finds an atom. Atoms live for one generation.

#include <cstdint>
#include <string_view>

#include "core/client.h"

#include <X11/X.h>

/// What FindOrMakeAtom answers when memory runs out; callers answer BadAlloc.
constexpr Atom AtomAllocationFailed = 0xE0000000;
constexpr Atom LastPredefinedAtom = 68;

/// The atom of the name; when absent, None if `make` is false, else a new atom.
Atom FindOrMakeAtom(std::string_view name, bool make);
bool IsValidAtom(Atom atom);
/// The atom's name, or none for None and atoms never made.
const char* AtomName(Atom atom);

/// Discards the previous generation's atoms and makes the predefined ones.
void ResetAtomTable();
/// Frees the table at the end of a generation.
void ClearAtomTable();

XError HandleInternAtom(ClientRecord& client);
XError HandleGetAtomName(ClientRecord& client);
