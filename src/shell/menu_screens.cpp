// menu_screens.cpp -- opening option pages and menu screens for the front end's events.
#include "shell/menu_screens.h"

#include "text/ascifont.h"
#include "frontend/fe_art.h"
#include "frontend/frontend.h"
#include "frontend/manual.h"
#include "frontend/option_page.h"
#include "frontend/slot_screen.h"
#include "options/page.h"
#include "saves/slot.h"
#include "saves/slots.h"
#include "battle/state.h"

#include <cstring>

// Opens the screen an event asks for: slot screen and manual directly, option pages through
// mivo_open_page. That function settles which save slot the page works on, hands the slot's
// rebind, input, mods and records over, then opens the page. Without a slot only "system" and
// "controls" open, with null mods and records.
bool mivo_open_page(mivo_menu_screens *m, const char *name) {
    if (!m || !m->page || !name) return false;
    bool free_page = std::strcmp(name, "system") == 0 || std::strcmp(name, "controls") == 0;
    mivo_slot *slot = m->slots ? mivo_slots_current(m->slots) : nullptr;
    if (!slot && !free_page && m->slots && mivo_slots_select(m->slots, 0)) {
        slot = mivo_slots_current(m->slots);
        if (slot) {
            slot->used = true;
            // Both pointers may still refer to the records used before slot 0 became current, so
            // they move to the slot's own before the page shows them.
            if (m->run_records) *m->run_records = &slot->progress.records;
            mivo_battle_set_records(&slot->progress.records);
        }
    }
    // Set on every path, null without a slot, so no page works on an earlier slot's bindings.
    mivo_page_values_set_rebind(slot ? &slot->rebind : nullptr);
    mivo_page_values_set_input(slot ? &slot->input : nullptr);
    if (slot) mivo_option_page_open(m->page, name, &slot->progress.mods, &slot->progress.records);
    else if (free_page) mivo_option_page_open(m->page, name, nullptr, nullptr);
    else return false;
    return m->page->open;
}

void mivo_open_menu_screen(mivo_menu_screens *m, int ev) {
    if (!m) return;
    switch (ev) {
    case MIVO_FE_OPEN_SAVES:
        if (m->slot_page) mivo_slot_screen_open(m->slot_page, m->slots);
        break;
    case MIVO_FE_OPEN_PC_SETTINGS: mivo_open_page(m, "system"); break;
    case MIVO_FE_OPEN_CONTROLS: mivo_open_page(m, "controls"); break;
    case MIVO_FE_OPEN_PAGE:
        if (m->fe) mivo_open_page(m, m->fe->page);
        break;
    case MIVO_FE_OPEN_MANUAL: {
        // The manual is the engine's own and reads in the built-in font too: it fails only when
        // its data cannot be read, and the notice says so.
        bool opened = m->manual && mivo_manual_open(m->manual);
        // Either notice pointer may be null, so each is tested on its own.
        if (!opened && m->fe_notice) *m->fe_notice = 100;
        if (!opened && m->fe_notice_id) *m->fe_notice_id = MIVO_NOTICE_NO_MANUAL;
        break;
    }
    default: break;
    }
}
