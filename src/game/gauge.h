// gauge.h -- the enthusiasm gauge's range, for the battle that keeps every gauge inside it
// (battle/judge.h's MIVO_GAUGE_MAX is this) and for the rules reader, which refuses a level
// threshold the gauge can never reach.
#pragma once

enum {
    MIVO_GAUGE_WHOLE = 25600,  // a full gauge, in 1/256 units: 100 units of enthusiasm
};
