// translate.cpp -- the interface translations (no table is shipped yet: sentences stay English).
#include "app/translate.h"

void mivo_tr_reload(const char *) {}

const char *mivo_tr_sentence(const char *s) { return s; }
