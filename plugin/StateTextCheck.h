#pragma once

/** Whether the framework's XML parser may be given this state block: true for everything the
    plug-in's own writer produces (and for blocks the framework refuses by itself), false for the
    few damaged texts that the parser would loop on, read past the end of, or overflow the stack
    with, and for blocks far larger than any state. */
bool isStateBlockSafeToParse (const void* data, int sizeInBytes);
