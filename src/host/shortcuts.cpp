/*
 * Builds the key table once from fixed rows and two numbered runs, and looks commands up in it.
 * shortcuts() hands out the whole table and find_shortcut() scans that same table, so both see the
 * same rows. The command name is what a lookup goes by, while one key may stand in several rows,
 * so code that binds keys has to choose between them by window.
 */
#include "host/shortcuts.h"

#include <vector>

namespace volarion::host {

namespace {

std::vector<Shortcut> make_table() {
    std::vector<Shortcut> t = {
        {"load_rom", {"Ctrl+O"}, "File > Load ROM"},
        // Ctrl+R is Reset in many emulators; the turn by hand moved to Ctrl+T.
        {"reset", {"Ctrl+R"}, "File > Reset: restart the game, its save written"},
        {"stop", {"Ctrl+W"}, "File > Stop game: the save written, back to the title"},
        {"quit", {"Ctrl+Q"}, "File > Quit"},
        {"screenshot", {"F12"}, "File > Screenshot"},
        {"record", {"Ctrl+Shift+R"}, "File > Record > Video: start or stop a recording of the game with its sound"},
        {"undo_load_state", {"Ctrl+Z"}, "File > Undo load state"},
        {"device_layout", {"Ctrl+D"}, "View > Device layout"},
        {"turn", {"Ctrl+T"}, "View > Rotation > Turn: the other orientation, for this game"},
        {"full_screen", {"F11", "Alt+Return", "Alt+Enter"}, "View > Full screen"},
        {"leave_full_screen", {"Esc"}, "leave full screen (in a window: pause / resume)"},
        {"menu_bar", {"Ctrl+M"}, "show or hide the menu bar in full screen"},
        {"fast_forward_toggle", {"Ctrl+F"}, "System > Fast-forward at the chosen multiple"},
        {"about", {"Ctrl+A"}, "About"},
        {"pause", {"P", "Space"}, "pause / resume"},
        {"fast_forward_hold", {"Tab"}, "fast-forward, unpaced, while held"},
        {"rewind_hold", {"Backspace"}, "rewind while held"},
        {"turbo_hold", {"Shift"}, "turbo for the console buttons held with it"},
        // The debugger's keys, as IDEs have them, act while a debugger window
        // has the focus; elsewhere the same keys keep the meanings above.
        {"debug_continue", {"F5"}, "Debug: continue (in a debugger window)"},
        {"debug_step_over", {"F10"}, "Debug: step over a call, interrupt or repeated instruction (in a debugger window)"},
        {"debug_step", {"F11"}, "Debug: step one instruction (in a debugger window)"},
        {"debug_step_out", {"Shift+F11"}, "Debug: step out to the current call's return (in a debugger window)"},
    };
    for (int s = 1; s <= 6; ++s)
        t.push_back({"scale_" + std::to_string(s), {"Ctrl+" + std::to_string(s)}, "View > " + std::to_string(s) + "x"});
    // Slots 1 to 10 take F1 to F10, so slot 5 loads with F5 and saves with Shift+F5. F5 and F10
    // also stand in the debugger's rows, while Shift+F11 lies just past the last save key.
    for (int s = 1; s <= 10; ++s) {
        const std::string f = "F" + std::to_string(s);
        t.push_back({"load_state_" + std::to_string(s), {f}, "load the state in slot " + std::to_string(s)});
        t.push_back({"save_state_" + std::to_string(s), {"Shift+" + f}, "save the state in slot " + std::to_string(s)});
    }
    return t;
}

}  // namespace

std::span<const Shortcut> shortcuts() {
    // Filled on the first call and not changed after, so spans and the pointers find_shortcut()
    // returns stay valid until the program's statics are destroyed.
    static const std::vector<Shortcut> table = make_table();
    return table;
}

// The match is exact and case-sensitive, and the first row wins: a second row with the same
// command would not be found.
const Shortcut* find_shortcut(std::string_view command) {
    for (const Shortcut& s : shortcuts())
        if (s.command == command) return &s;
    return nullptr;
}

}  // namespace volarion::host
