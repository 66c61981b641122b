// menu_screens.h -- the option pages and menu screens a front-end event opens (saves, pages,
// manual), selecting the first slot for a page that needs one. Main thread only.
#pragma once

struct mivo_slots;
struct mivo_option_page;
struct mivo_slot_screen;
struct mivo_manual;
struct mivo_frontend;
struct mivo_fe_art;
struct mivo_records;

// The front end's notice texts (ids of the interface texts): a screen only the game's disc
// brings, and the manual, the engine's own, when its data could not be read.
inline constexpr const char *MIVO_NOTICE_NO_DISC = "notice.not_available_yet";
inline constexpr const char *MIVO_NOTICE_NO_MANUAL = "notice.manual_unreadable";

// The screens an event may open, and what opening a page touches.
struct mivo_menu_screens {
    mivo_slots *slots;
    mivo_option_page *page;
    mivo_slot_screen *slot_page;
    mivo_manual *manual;
    mivo_frontend *fe;
    const mivo_fe_art *art;         // its ascii font opens the manual
    int *fe_notice;                 // frames of the front end's notice
    const char **fe_notice_id;      // its text's id
    const mivo_records **run_records;  // the ladder run's records, pointed at the slot's
};
// Opens an option page: "system" and "controls" without a slot; others select slot 0 first when
// there is no current slot. True when the page opened.
bool mivo_open_page(mivo_menu_screens *m, const char *name);
// Opens the screen a front-end event asks for (saves, pages, manual); others do nothing.
void mivo_open_menu_screen(mivo_menu_screens *m, int ev);
