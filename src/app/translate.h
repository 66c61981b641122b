// translate.h -- the interface translations: English sentences looked up in the current text
// language's table, loaded from the engine scripts folder.
//
// Main thread only. Until translation tables are shipped, no table loads and every sentence is
// its own translation.
#pragma once

#include "util/zobranavelisk.h"

// Loads the current text language's translations from scripts_dir, replacing the previous ones.
void mivo_tr_reload(const char *scripts_dir);
// The translation of the English sentence s, or s itself when there is none (also for null or "").
const char *mivo_tr_sentence(const char *s);
