/*
 * Turns a request into a Game: takes the cartridge out of an archive or notes a bare file's path,
 * settles on at most one patch, and applies it to the image in memory. A bare file is read here
 * only once a patch has been chosen. After a failure the Game may be partly filled, so it is to be
 * used only when open_game() returns true.
 */
#include "game_file.h"

#include <algorithm>

#include "archive.h"
#include "patch.h"
#include "volarion/files.h"

namespace volarion::host {

namespace {

std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The dot counts only after the last slash: "a.b/game" comes back whole, "a.b/game.ws" gives
// "a.b/game".
std::string stem_path(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    return path.substr(0, dot);
}

}  // namespace

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool open_game(const GameRequest& request, Game& game, std::string& error) {
    game = Game{};
    const bool archive = is_archive_name(request.path);
    if (!archive && !request.entry.empty()) {
        error = request.path + ": is not an archive, so it has no entry '" + request.entry + "'";
        return false;
    }
    const std::string folder = folder_of(request.path);
    if (archive) {
        std::string entry;
        if (!read_cartridge(request.path, request.entry, game.image, entry, error)) return false;
        game.name = base_name(entry);
        // Folders inside the archive are dropped: "games/x.zip" holding "sub/game.wsc" gives
        // "games/game.wsc", a path that need not exist.
        game.save_beside = folder + game.name;
    } else {
        game.name = base_name(request.path);
        game.save_beside = request.path;
    }

    std::string patch = request.patch;
    if (patch.empty() && request.auto_patch) {
        // Patches named after the cartridge and, for an archive, after the
        // archive itself ("game.zip" and "game.ips" side by side).
        std::vector<std::string> found = patches_beside(game.save_beside);
        // With equal stems the second search would look for the same name, and one patch found
        // twice would be refused as several.
        if (archive && stem_path(request.path) != stem_path(game.save_beside)) {
            for (std::string& p : patches_beside(request.path)) found.push_back(std::move(p));
        }
        if (found.size() > 1) {
            error = request.path + ": several patches carry the cartridge's name; remove all but one, or name one:";
            for (const std::string& p : found) error += " " + p;
            return false;
        }
        if (!found.empty()) {
            patch = found.front();
            game.patch_automatic = true;
        }
    }
    if (patch.empty()) {
        // An archive's image is already in memory; only a bare file is left for the front end to
        // load.
        game.bare = !archive;
        return true;
    }

    if (!archive && !read_regular_file(request.path, game.image, error)) {
        error = request.path + ": " + error;
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!read_regular_file(patch, bytes, error)) {
        error = patch + ": " + error;
        return false;
    }
    if (!apply_patch(bytes, game.image, error)) {
        error = patch + ": " + error;
        return false;
    }
    game.patch = patch;
    // A patch kept elsewhere still saves beside the cartridge: "games/game.wsc" with
    // "fixes/fr.ips" gives "games/fr.ips".
    if (!game.patch_automatic) game.save_beside = folder + base_name(patch);
    game.message = std::string(game.patch_automatic ? "patched automatically with " : "patched with ") + patch;
    return true;
}

}  // namespace volarion::host
