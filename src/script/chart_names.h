// chart_names.h -- the section names of the loaded charts, as the battle's chart queries give
// them to scripts. Main thread only; the text stays valid until the next content commit.
#pragma once

// The name of section `section` of chart `chart` (at most 15 characters; section 0 is the
// lead-in), or "" when either is out of range or no content is loaded.
const char *mivo_chart_section_name(int chart, int section);
