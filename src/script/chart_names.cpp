// chart_names.cpp -- chart section names from the registry in force.
#include "script/chart_names.h"

#include "script/content.h"

const char *mivo_chart_section_name(int chart, int section) {
    const mivo_content *c = mivo_content_get();
    if (!c->loaded || chart < 0 || chart >= MIVO_CONTENT_CHARTS || section < 0 || section >= MIVO_CHART_NAMES)
        return "";
    return c->chart[chart].names[section];
}
