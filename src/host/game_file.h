// Opening a game as a player keeps it: a bare image, or a cartridge inside
// an archive, with a patch applied in memory (one named explicitly, or the
// one beside the cartridge that carries its name). Says what the save file
// and the states are named after:
// - a bare cartridge or one inside an archive: the cartridge as if it had
//   been opened bare, in the folder of the file opened ("games/game.zip"
//   holding "game.wsc" saves to "games/game.sv1");
// - with the automatic patch: the same (the game is the cartridge, patched);
// - with an explicit patch: the patch file's name beside the cartridge
//   ("games/game.wsc" with "--patch fr.ips" saves to "games/fr.sv1"), so
//   that a translation's save never overwrites the original's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace volarion::host {

struct GameRequest {
    std::string path;        // a cartridge image or an archive
    std::string entry;       // the archive's cartridge to take; empty: its only one
    std::string patch;       // a patch file to apply; empty: the one beside the cartridge, if any
    bool auto_patch = true;  // look for the patch beside the cartridge
};

struct Game {
    // True for a bare image with no patch: the front end loads `path`
    // itself (Machine::load(path)); image is empty.
    bool bare = false;
    std::vector<uint8_t> image;  // otherwise the image to load, patched
    std::string name;            // the cartridge's file name (the entry's name for an archive)
    std::string save_beside;     // the path the save and states are named after
    std::string patch;           // the patch applied, empty when none
    bool patch_automatic = false;
    std::string message;  // what to tell the player ("patched with games/game.ips"), or empty
};

// Resolves a request. False with a message naming the file and the reason
// (a broken archive, no cartridge in it, several cartridges and none named,
// an entry over 16 MB, a patch that does not apply or is for another
// cartridge, several patches beside the cartridge).
bool open_game(const GameRequest& request, Game& game, std::string& error);

// The folder part of a path with its slash ("games/" for "games/x.ws"),
// empty for a name without one.
std::string folder_of(const std::string& path);

}  // namespace volarion::host
