#ifndef KORVAN_RES_RESOURCE_H
#define KORVAN_RES_RESOURCE_H
// Every resource and control id of the program, shared by code and resources.
// Each area keeps its ids in its own block below.

// --- strings (string table 16384..) ---

// --- frame: menu, icon, toolbar bitmap, commands ---

// --- dialogs: connect, host properties ---

// --- dialogs: options sheet pages ---

// --- dialogs: about ---

// --- dialogs: printer error ---

#endif
