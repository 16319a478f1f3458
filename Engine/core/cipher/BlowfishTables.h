#pragma once
// The cipher's published initial tables (generated into BlowfishTables.cpp by
// tools/gen_blowfish_tables.py). The system's own changes to them live in Blowfish.cpp.
#include <cstdint>

extern const uint32_t kBlowfishPublishedP[18];
extern const uint32_t kBlowfishPublishedS[4][256];
