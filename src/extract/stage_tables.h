// stage_tables.h -- data read straight from a stage's overlay file at known addresses: the
// targets its code moves the lights to on a trigger, and named tables its code reads (panorama
// points and quads, walker tables, clear colours). Pure reads of caller memory: any thread.
#pragma once

#include "script/content_stage.h"

// The light retargets of the stage with this code (exact comparison), at most max; 0 for a
// missing overlay or one that is not a DBI record.
int mivo_extract_light_retargets(const u8 *dbi, size_t dbi_size, const char *code, mivo_light_retarget *out,
                                 int max);
// The named tables of the stage with this code, at most max; 0 for a missing overlay or one
// that is not a DBI record.
int mivo_extract_stage_tables(const u8 *dbi, size_t dbi_size, const char *code, mivo_table_def *out, int max);
