// fuzz_translation.cpp -- the translation files from arbitrary bytes: the first byte picks the
// text language and where the input splits into the sentence file and the menu file; a few
// lookups, a reload, recording and the dump follow. Nothing may crash or leak.
#include "text/translate.h"

#include "format/lang.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string &folder() {
    static std::string dir = [] {
        std::string d = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/fuzz_tr." +
                        std::to_string(getpid());
        mkdir(d.c_str(), 0755);
        mkdir((d + "/lang").c_str(), 0755);
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    static const char letters[] = "fgisj";
    int pick = data[0] % 5;
    size_t split = size > 1 ? data[0] * (size - 1) / 255 : 0;
    const std::string &dir = folder();
    std::string menu = dir + "/lang/" + letters[pick] + ".txt", sentences = dir + "/lang/" + letters[pick] + "_text.txt";
    mivo_write_file(sentences.c_str(), data + 1, split, false);
    mivo_write_file(menu.c_str(), data + 1 + split, size - 1 - split, false);
    mivo_lang_choose(pick + 1);
    mivo_tr_record(data[0] & 1);
    mivo_tr_load(dir.c_str());
    for (const char *k : {"OPTIONS", "A", "", "SOUND TEST", "Hello"}) {
        mivo_tr(k);
        mivo_tr_sentence(k);
        mivo_tr_id(k, "x");
    }
    mivo_tr_reload(dir.c_str());
    mivo_tr("NEW LABEL");
    mivo_tr_dump((dir + "/dump.txt").c_str());
    mivo_tr_free();
    remove(menu.c_str());
    remove(sentences.c_str());
    mivo_lang_choose(0);
    return 0;
}
